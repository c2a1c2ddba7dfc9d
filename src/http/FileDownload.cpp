#include "http/FileDownload.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "common/DebugLog.h"
#include "http/BodyRange.h"
#include "http/ContentTypes.h"
#include "http/DirListing.h"
#include "http/ETag.h"
#include "http/HttpDate.h"
#include "platform/SystemClock.h"

namespace {

// Bodies up to this size go out in one call together with their header.
constexpr int64_t kSmallBody = 16384;
constexpr std::string_view kListingMarker = "/.dir";

// Whether the first picture marker of a local path is the thumbnail's (the picture maker takes the first).
bool AsksForThumbnail(const std::string& path) {
    size_t first = std::string::npos;
    bool thumbnail = false;
    for (const std::string_view marker : {".thumbnail", ".small", ".large"}) {
        const size_t at = path.find(marker);
        // A missing marker gives npos, the largest value, and so never wins. In
        // "/a/.small/.thumbnail/b.jpg", ".small" is found at 3 and the result is false.
        if (at < first) {
            first = at;
            thumbnail = marker == ".thumbnail";
        }
    }
    return thumbnail;
}

// The comparison ignores case and reads up to a terminating null, so the view must reach the end
// of a null-terminated string. The size test keeps the subtraction from wrapping.
bool EndsWithListingMarker(std::string_view path) {
    return path.size() >= kListingMarker.size() &&
           strcasecmp(path.substr(path.size() - kListingMarker.size()).data(), kListingMarker.data()) == 0;
}

}  // namespace

FileDownload::FileDownload(const RequestState& request, ResponseSender& sender)
    : request_(request), sender_(sender), keepAlive_(request.keepAlive) {}

FileDownload::~FileDownload() {
    if (file_ >= 0) ::close(file_);
    // Only a temporary picture is recorded in derivedFile_; a kept thumbnail or the source picture
    // is left in place.
    if (derivedFile_.empty()) return;
    if (DebugOn(kDebugTraces)) DebugPrint("delete thumnail %s\n", derivedFile_.c_str());
    ::unlink(derivedFile_.c_str());
}

bool FileDownload::Map(const std::string& localPath, const ConnectionFolders& folders, ConnectionHost& host,
                       PictureAbort& pictureAbort) {
    localPath_ = localPath;
    // Taken before a derived picture replaces localPath_, so the type follows the requested name.
    // A listing path has the extension "dir", which is unknown and gives "text/plain".
    contentType_ = std::string(GetContentType(localPath_));
    if (EndsWithListingMarker(localPath_))
        MapListing(localPath_.substr(0, localPath_.size() - kListingMarker.size()), folders);
    else if (localPath_.find("/.") != std::string::npos)
        MapDerivedImage(folders, host, pictureAbort);
    // Where no listing came about, the path is tried as an ordinary file, marker included.
    if (listing_) return true;
    // Regular files only: opening a named pipe, or a device, could wait forever. Non-blocking, so the open
    // itself returns at once whatever the path names.
    file_ = ::open(localPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // A file that exists but cannot be opened still counts as mapped; Send then finds no
    // descriptor and answers through NotFound.
    return file_ >= 0 || ::access(localPath_.c_str(), F_OK) == 0;
}

void FileDownload::MapListing(const std::string& folder, const ConnectionFolders& folders) {
    struct stat status {};
    // Needed because BuildDirListing would still return the pseudo-folders for a folder that does
    // not exist.
    if (::stat(folder.c_str(), &status) != 0) return;
    listing_ = BuildDirListing(folder, folders.shared);
    listingFolderId_ = status.st_ino;
    if (listing_) kind_ = RequestReport::Kind::kListing;
}

void FileDownload::MapDerivedImage(const ConnectionFolders& folders, ConnectionHost& host,
                                   PictureAbort& pictureAbort) {
    if (std::optional<DerivedPicture> derived =
            host.MakeDerivedImage(localPath_, folders.temp, pictureAbort)) {
        derived_ = true;
        // Asked before the next line replaces localPath_, as the new path need not contain the
        // marker.
        if (AsksForThumbnail(localPath_)) kind_ = RequestReport::Kind::kThumbnail;
        localPath_ = derived->path;
        if (derived->temporary) derivedFile_ = derived->path;
    }
}

NextStep FileDownload::NotFound() {
    // A missing file is an everyday answer, not something to print for every phone: debug log only.
    if (DebugOn(kDebugErrors)) DebugPrint("CHttpClientSocket: file open fail.\n");
    kind_ = RequestReport::Kind::kOther;
    status_ = kHttpNotFound.code;
    sender_.AnswerAndClose(request_.version, kHttpNotFound);
    return NextStep::kClose;
}

NextStep FileDownload::Send() {
    if (listing_) return SendListing();
    // Ownership moves to this method: each return below closes the descriptor itself, and the
    // destructor must not close it again, since the number may be in use elsewhere by then.
    const int file = std::exchange(file_, -1);
    struct stat status {};
    // The check is made on the open descriptor, so it concerns the very file that is sent. A
    // folder can be opened for reading too and is turned away here.
    if (file < 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (file >= 0) ::close(file);
        return NotFound();
    }
    const BodyRange body =
        ResolveBodyRange(status.st_size, request_.rangePresent, request_.rangeStart, request_.rangeEnd);
    const std::string lastModified = FormatHttpDate(status.st_mtim.tv_sec);
    ResponseHeaderFields fields{.version = request_.version, .contentType = contentType_};
    if (!lastModified.empty()) fields.lastModified = lastModified;
    // A picture made for the request is sent whole, as one made afresh each time always was.
    if (!derived_ && IsNotModified(lastModified, request_.ifModifiedSince)) {
        ::close(file);
        fields.status = kHttpNotModified;
        status_ = kHttpNotModified.code;
        fileSize_ = status.st_size;
        sender_.SendResponse(BuildResponseHeader(fields));
        return NextStep::kClose;
    }
    // Must precede the copy into fields.keepAlive, so that the header and the returned step agree.
    if (body.closeAfterBody) keepAlive_ = false;
    fields.status = body.status;
    fields.contentLength = body.contentLength;
    fields.eTag = ETagFromStatus(status);
    fields.contentRange = body.contentRange;
    fields.keepAlive = keepAlive_;
    const std::string header = BuildResponseHeader(fields);
    status_ = body.status.code;
    fileSize_ = status.st_size;
    const int64_t before = sender_.Sent();
    const bool sent =
        body.bytesToSend <= kSmallBody
            ? SendSmallBody(header, file, body.startOffset, body.bytesToSend)
            : sender_.SendResponse(header) && sender_.SendFileRange(file, body.startOffset, body.bytesToSend);
    ::close(file);
    // With a 200-byte header, 1200 bytes sent mean 1000 of body; 150 sent would give -50, which is
    // raised to 0.
    bodyBytes_ = std::clamp<int64_t>(sender_.Sent() - before - int64_t(header.size()), 0, body.bytesToSend);
    // Whole refers to the part chosen by the range, not to the entire file.
    whole_ = sent && bodyBytes_ == body.bytesToSend;
    return sent && keepAlive_ ? NextStep::kKeepOpen : NextStep::kClose;
}

// Answered as the file it used to be written to would be: dated now, its entity tag made of the
// listed folder's inode, the length and the time.
NextStep FileDownload::SendListing() {
    const std::string& text = *listing_;
    const timespec now = WallClockTime();
    struct stat status {};
    status.st_ino = ino_t(listingFolderId_);
    status.st_size = off_t(text.size());
    status.st_mtim = now;
    const BodyRange body =
        ResolveBodyRange(int64_t(text.size()), request_.rangePresent, request_.rangeStart, request_.rangeEnd);
    const std::string lastModified = FormatHttpDate(now.tv_sec);
    ResponseHeaderFields fields{.version = request_.version, .contentType = contentType_};
    if (!lastModified.empty()) fields.lastModified = lastModified;
    fileSize_ = int64_t(text.size());
    if (IsNotModified(lastModified, request_.ifModifiedSince)) {
        fields.status = kHttpNotModified;
        status_ = kHttpNotModified.code;
        sender_.SendResponse(BuildResponseHeader(fields, now.tv_sec));
        return NextStep::kClose;
    }
    if (body.closeAfterBody) keepAlive_ = false;
    fields.status = body.status;
    fields.contentLength = body.contentLength;
    fields.eTag = ETagFromStatus(status);
    fields.contentRange = body.contentRange;
    fields.keepAlive = keepAlive_;
    std::string header = BuildResponseHeader(fields, now.tv_sec);
    // A range starting past the end sends nothing of the body.
    const std::string_view part =
        body.bytesToSend > 0 && uint64_t(body.startOffset) < text.size()
            ? std::string_view(text).substr(size_t(body.startOffset), size_t(body.bytesToSend))
            : std::string_view();
    status_ = body.status.code;
    const int64_t before = sender_.Sent();
    const int64_t headerSize = int64_t(header.size());
    bool sent;
    if (int64_t(part.size()) <= kSmallBody) {
        sent = sender_.SendResponse(header.append(part));
    } else {
        // A large listing goes out from where it was built, not copied behind its header.
        sent = sender_.SendResponse(header) && sender_.SendResponse(part);
    }
    bodyBytes_ = std::clamp<int64_t>(sender_.Sent() - before - headerSize, 0, int64_t(part.size()));
    whole_ = sent && bodyBytes_ == int64_t(part.size());
    return sent && keepAlive_ ? NextStep::kKeepOpen : NextStep::kClose;
}

void FileDownload::Describe(RequestReport& report) const {
    report.kind = kind_;
    report.status = status_;
    report.bodyBytes = bodyBytes_;
    // Tells that the request carried a range, whatever status the answer got.
    report.range = request_.rangePresent;
    report.fileSize = fileSize_;
    report.whole = whole_;
}

// Reads the body directly behind the header in one buffer, so both leave in a single call. It can
// clear keepAlive_, which Send reads afterwards.
bool FileDownload::SendSmallBody(const std::string& header, int file, int64_t offset, int64_t length) {
    std::string answer = header;
    answer.resize(header.size() + size_t(length));
    size_t have = 0;
    while (int64_t(have) < length) {
        const ssize_t n = ::pread(file, answer.data() + header.size() + have, size_t(length) - have,
                                  off_t(offset) + off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank: send what it still holds
        have += size_t(n);
    }
    // The header already promises the full length, so the connection has to close for the client
    // to see that the body ended early.
    if (int64_t(have) < length) keepAlive_ = false;
    // Cuts off the zero bytes left from the first resize, which would otherwise go out as content.
    answer.resize(header.size() + have);
    return sender_.SendResponse(answer);
}
