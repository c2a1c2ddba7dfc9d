// The GET side of a connection: mapping the target to a file and sending it.
#include <errno.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <strings.h>

#include <array>
#include <cstdio>
#include <thread>

#include "common/DebugLog.h"
#include "http/BodyRange.h"
#include "http/CHttpClientSocket.h"
#include "http/ContentTypes.h"
#include "http/DirListing.h"
#include "http/ETag.h"
#include "http/HttpDate.h"
#include "http/ResponseHeader.h"
#include "http/UrlPath.h"
#include "platform/TempFile.h"

namespace {

// Bodies up to this size go out in one call together with their header.
constexpr int64_t kSmallBody = 16384;
// Larger bodies go out in blocks of this size; an abort is noticed between blocks.
constexpr int64_t kBlock = 1 << 20;

}  // namespace

// Settles what the request target stands for before anything is sent. A POST branches off to
// PrepareUpload, which fills the upload fields and leaves localPath_ alone. Other methods set
// localPath_ and contentType_ for SendFile. False means an error has already been answered.
bool CHttpClientSocket::MapRequestPath() {
    if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientSocket: \"%s\"\n", DecodeUrlPath(request_.target).c_str());
    const std::optional<std::string> local = MapRequestTarget(folders_.shared, request_.target);
    if (local && request_.method == RequestMethod::kPost) return PrepareUpload(*local);
    if (local) {
        localPath_ = *local;
        // The type comes from the requested name, so it has to be taken before MapGeneratedFile
        // can swap localPath_ for a temporary file.
        contentType_ = std::string(GetContentType(localPath_));
        MapGeneratedFile();
        // Checked only now because localPath_ may by this time name a generated listing or
        // picture. A target that could not be mapped and a missing file both end in the same 404.
        if (::access(localPath_.c_str(), F_OK) == 0) return true;
    }
    // Written whatever the debug level.
    std::fprintf(stderr, "CHttpClientSocket: file is not exist. \"%s\"\n", local.value_or(request_.target).c_str());
    AnswerAndClose(kHttpNotFound);
    return false;
}

// Replaces localPath_ with a temporary file when the name asks for generated content. When nothing
// is generated localPath_ stays as mapped, and the existence check in MapRequestPath decides.
void CHttpClientSocket::MapGeneratedFile() {
    static constexpr std::string_view kListingMarker = "/.dir";
    const std::string_view path = localPath_;
    // The view ends where localPath_ ends, so the suffix is null-terminated and strcasecmp can
    // take its data pointer. "/srv/Photos/.DIR" matches and leaves the folder "/srv/Photos".
    if (path.size() >= kListingMarker.size() &&
        strcasecmp(path.substr(path.size() - kListingMarker.size()).data(), kListingMarker.data()) == 0) {
        const std::string folder(path.substr(0, path.size() - kListingMarker.size()));
        if (::access(folder.c_str(), F_OK) != 0) return;
        // One listing file is created on first need and overwritten by later listings of this
        // connection.
        if (listingFile_.empty()) listingFile_ = CreateTempFile(folders_.temp);
        if (!listingFile_.empty() && BuildDirListing(folder, folders_.shared, listingFile_) == 1) localPath_ = listingFile_;
        return;
    }
    // Names without a component that starts with a dot are plain files and never reach the picture
    // maker.
    if (path.find("/.") == std::string_view::npos) return;
    // derivedFile_ remembers a single name, so an earlier picture must go before a new one takes
    // its place.
    DeleteDerivedImage();
    if (std::optional<std::string> derived = host_.MakeDerivedImage(localPath_, folders_.temp)) {
        derivedFile_ = *derived;
        localPath_ = derivedFile_;
    }
}

// Does nothing when no picture is held. Clearing the name makes a repeated call harmless.
void CHttpClientSocket::DeleteDerivedImage() {
    if (derivedFile_.empty()) return;
    if (DebugOn(kDebugTraces)) DebugPrint("delete thumnail %s\n", derivedFile_.c_str());
    ::unlink(derivedFile_.c_str());
    derivedFile_.clear();
}

bool CHttpClientSocket::SendFile() {
    // Marked done up front, so every early return below leaves the request finished too.
    requestDone_ = true;
    request_.method = RequestMethod::kNone;
    const int file = ::open(localPath_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    // fstat works on the open descriptor, so size, date and tag describe the very file whose bytes
    // are sent, even if the name is replaced meanwhile. Folders are refused here, since access
    // alone accepts them.
    if (file < 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (file >= 0) ::close(file);
        std::fputs("CHttpClientSocket: file open fail.\n", stderr);
        AnswerAndClose(kHttpNotFound);
        return false;
    }

    const BodyRange body = ResolveBodyRange(status.st_size, request_.rangePresent, request_.rangeStart, request_.rangeEnd);
    const std::string lastModified = FormatHttpDate(status.st_mtim.tv_sec);
    ResponseHeaderFields fields;
    fields.version = request_.version;
    fields.contentType = contentType_;
    if (!lastModified.empty()) fields.lastModified = lastModified;

    // A 304 carries no body, so the descriptor and any derived picture are released before it is
    // sent, and the connection ends after it.
    if (IsNotModified(lastModified, request_.ifModifiedSince)) {
        ::close(file);
        DeleteDerivedImage();
        fields.status = kHttpNotModified;
        request_.keepAlive = false;
        const std::string header = BuildResponseHeader(fields);
        SendResponse(header.data(), header.size());
        return false;
    }

    // Has to be settled before the header is built, because the header tells the peer whether the
    // connection stays open.
    if (body.closeAfterBody) request_.keepAlive = false;
    fields.status = body.status;
    fields.contentLength = body.contentLength;
    fields.eTag = ETagFromStatus(status);
    fields.contentRange = body.contentRange;
    fields.keepAlive = request_.keepAlive;
    const std::string header = BuildResponseHeader(fields);

    bool sent;
    // A body of exactly 16384 bytes still takes the single call; 16385 bytes go through SendBody,
    // and only once the header has gone out.
    if (body.bytesToSend <= kSmallBody) {
        sent = SendSmallBody(header, file, body.startOffset, body.bytesToSend);
    } else {
        sent = SendResponse(header.data(), header.size()) > 0 && SendBody(file, body.startOffset, body.bytesToSend);
    }
    ::close(file);
    DeleteDerivedImage();
    // After a broken send the peer cannot tell where the next response would begin, so the
    // connection is not reused.
    if (!sent) request_.keepAlive = false;
    return request_.keepAlive;
}

// The length must not exceed kSmallBody, the size of the stack buffer; SendFile checks this before
// calling.
bool CHttpClientSocket::SendSmallBody(const std::string& header, int file, int64_t offset, int64_t length) {
    std::array<char, kSmallBody> block;
    size_t have = 0;
    while (int64_t(have) < length) {
        const ssize_t n = ::pread(file, block.data() + have, size_t(length) - have, off_t(offset) + off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the file shrank: send what it still holds
        have += size_t(n);
    }
    // The header already promises the full length, so closing the connection is what shows the
    // peer that the body ended early.
    if (int64_t(have) < length) request_.keepAlive = false;

    iovec parts[2] = {{const_cast<char*>(header.data()), header.size()}, {block.data(), have}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = have ? 2 : 1;
    size_t left = header.size() + have;
    bool retried = false;
    while (left > 0) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // One failure is forgiven for the whole response; the flag is not reset by progress.
            if (retried) {
                if (DebugOn(kDebugErrors))
                    DebugPrint("CHttpClientSocket::SendResponse %d - send data fail %d.\n", int(left), errno);
                return false;
            }
            retried = true;
            continue;
        }
        left -= size_t(n);
        // Skip what went out.
        size_t done = size_t(n);
        // With a 200-byte header and a 1000-byte body, a send of 500 drops the header part, leaves
        // done at 300 and moves the body part on to its last 700 bytes.
        while (message.msg_iovlen > 0 && done >= message.msg_iov->iov_len) {
            done -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + done;
            message.msg_iov->iov_len -= done;
        }
    }
    host_.TouchActiveClient(peer_);
    return true;
}

bool CHttpClientSocket::SendBody(int file, int64_t offset, int64_t length) {
    off_t position = off_t(offset);
    int64_t remaining = length;
    bool retried = false;
    while (remaining > 0) {
        // sendfile advances position itself, so a retry continues at the first unsent byte. A body
        // of 2500000 bytes goes out as at most 1048576, 1048576 and 402848.
        const ssize_t n = ::sendfile(fd_, file, &position, size_t(std::min(remaining, kBlock)));
        if (n > 0) {
            remaining -= n;
            // Progress restores the retry, so only two time-outs in a row end the transfer.
            retried = false;
            // Touched after each block, so a long download keeps counting as activity of this
            // peer.
            host_.TouchActiveClient(peer_);
            if (abort_) return false;
            continue;
        }
        if (n == 0) return false;  // the file shrank: nothing is invented in its place
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !retried) {
            // The peer took nothing for the whole send time-out; one more try for the same bytes.
            if (DebugOn(kDebugTraces)) DebugPrint("Http: send data block.\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            retried = true;
            continue;
        }
        return false;
    }
    return true;
}
