#include "http/UploadReceiver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "common/DebugLog.h"

namespace {

constexpr std::string_view kUploadMarker = "/upload";
// Write-back of the stored bytes starts every this many bytes, so the final fsync finds little left to do.
constexpr int64_t kWriteBackWindow = 32 << 20;
// The most one receive takes of a body; no more than the body's length is set aside.
constexpr int64_t kBodyBufferSize = 1 << 20;

std::string ParentFolder(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// Free bytes for an unprivileged writer in the folder's file system; the largest value when unknown.
int64_t AvailableBytes(const std::string& folder) {
    struct statvfs status {};
    if (::statvfs(folder.c_str(), &status) != 0) return std::numeric_limits<int64_t>::max();
    const uint64_t blocks = status.f_bavail, blockSize = status.f_frsize ? status.f_frsize : status.f_bsize;
    if (blockSize != 0 && blocks > uint64_t(std::numeric_limits<int64_t>::max()) / blockSize)
        return std::numeric_limits<int64_t>::max();
    return int64_t(blocks * blockSize);
}

}  // namespace

std::optional<HttpStatus> UploadReceiver::Refusal(const RequestState& request) {
    // Without a length the end of the body cannot be known: storing would replace the target with
    // whatever arrived first.
    if (!request.contentLengthGiven || request.contentLength < 0) return kHttpLengthRequired;
    // A part lies within its file: 0 <= start <= end < total. Tested in this order, the part's length and
    // every offset within it fit in 64 bits.
    if (request.rangePresent &&
        !(request.totalSizeGiven && request.rangeStart >= 0 && request.rangeEnd >= request.rangeStart &&
          request.rangeEnd < request.totalSize))
        return kHttpNotFound;
    return std::nullopt;
}

UploadReceiver::UploadReceiver(const RequestState& request, std::string target,
                               const ConnectionFolders& folders, ResponseSender& sender, ConnectionHost& host,
                               const std::atomic<bool>& abort)
    : request_(request),
      target_(std::move(target)),
      sharedFolder_(folders.shared),
      sender_(sender),
      host_(host),
      abort_(abort),
      lastPartWait_(folders.lastPartWaitMs) {
    const std::string path = target_.substr(sharedFolder_.size());
    const size_t marker = path.find(kUploadMarker);
    if (marker == std::string::npos) return;
    // Without a name after the marker there is nothing to store ("/upload/" would stage ".tmp/.part").
    const std::string name = path.substr(marker + kUploadMarker.size());
    if (name.empty() || name.back() == '/') return;
    staging_ = std::make_unique<StagingFile>(sharedFolder_ + "/.tmp" + name + ".part");
    bodySize_ = size_t(std::clamp<int64_t>(Due(), 1, kBodyBufferSize));
    body_ = std::make_unique_for_overwrite<char[]>(bodySize_);
}

UploadReceiver::~UploadReceiver() {
    if (staging_ && opened_ && !request_.rangePresent) staging_->Discard();
}

NextStep UploadReceiver::Receive(RequestBuffer& buffer) {
    if (!opened_ && !OpenStagingFile()) return Answer(kHttpNotFound);
    const bool stored = StoreDue(buffer.Held()) && StoreDue({body_.get(), bodyHeld_});
    buffer.Clear();
    bodyHeld_ = 0;
    if (!stored) return Fail();
    if (DebugOn(kDebugTraces)) DebugPrint("Uploadfile %lld\n", static_cast<long long>(uploaded_));
    return IsComplete() ? Finish() : NextStep::kNeedBytes;
}

bool UploadReceiver::OpenStagingFile() {
    ::mkdir((sharedFolder_ + std::string(kUploadMarker)).c_str(), 0777);
    ::mkdir((sharedFolder_ + "/.tmp").c_str(), 0777);
    if (!staging_) {
        if (DebugOn(kDebugErrors)) DebugPrint("HTTP: Open file fail %d, \"%s\"\n", ENOENT, target_.c_str());
        return false;
    }
    // The whole file must fit before a byte is written: a part far into a huge total would otherwise
    // fill the disk, or make a sparse file of that size.
    if (!HasRoomFor(FileSize())) {
        if (DebugOn(kDebugErrors))
            DebugPrint("HTTP: no room for %lld bytes, \"%s\"\n", (long long)FileSize(),
                       staging_->Path().c_str());
        return false;
    }
    // An upload without a range starts from an empty staging file of its own; the parts of a ranged upload
    // add to the file, in whatever order they arrive.
    opened_ = request_.rangePresent ? staging_->BeginPart(request_.totalSize) : staging_->BeginWhole();
    if (opened_) return true;
    if (DebugOn(kDebugErrors))
        DebugPrint("HTTP: Open file fail %d, \"%s\"\n", errno, staging_->Path().c_str());
    staging_.reset();  // nothing of ours to delete
    return false;
}

bool UploadReceiver::HasRoomFor(int64_t size) const {
    // What the staging file holds already (the earlier parts) needs no more room.
    const int64_t needed = size - std::min(size, staging_->CurrentSize());
    return needed <= AvailableBytes(ParentFolder(staging_->Path()));
}

bool UploadReceiver::StoreDue(std::string_view bytes) {
    // Bytes past the body are not the upload's: the connection closes after its answer.
    return Store(bytes.substr(0, size_t(std::min<int64_t>(int64_t(bytes.size()), Due() - uploaded_))));
}

bool UploadReceiver::Store(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (!staging_->Write(Base() + uploaded_, bytes)) return false;
    uploaded_ += int64_t(bytes.size());
    if (uploaded_ - writtenBack_ >= kWriteBackWindow) {
        staging_->StartWriteBack(Base() + writtenBack_, uploaded_ - writtenBack_);
        writtenBack_ = uploaded_;
    }
    return true;
}

int64_t UploadReceiver::Due() const {
    if (!request_.rangePresent) return request_.contentLength;
    return std::min(request_.contentLength, request_.rangeEnd - request_.rangeStart + 1);
}

bool UploadReceiver::IsComplete() const {
    return uploaded_ >= Due();
}

NextStep UploadReceiver::Finish() {
    if (request_.rangePresent) return FinishPart();
    const bool stored = MoveIntoPlace();
    staging_.reset();  // kept for another try when the move failed
    return Answer(stored ? kHttpOk : kHttpNotFound);
}

NextStep UploadReceiver::FinishPart() {
    // Only the bytes this part was to bring count: a part whose body is shorter than its range leaves
    // the rest missing.
    const int64_t end = request_.rangeStart + Due() - 1;
    switch (staging_->FinishPart(request_.rangeStart, end, target_)) {
        case StagingFile::PartOutcome::kLost:
            return Answer(kHttpNotFound);
        case StagingFile::PartOutcome::kPublished:
            Published();
            return Answer(kHttpOk);
        case StagingFile::PartOutcome::kStored:
            break;
    }
    if (request_.rangeEnd != request_.totalSize - 1) return Answer(kHttpOk);
    // Parts still on their way on other connections may complete the file; if they do not in time, the
    // phone hears that the file did not arrive.
    return Answer(staging_->AwaitPublication(lastPartWait_, abort_) ? kHttpOk : kHttpNotFound);
}

bool UploadReceiver::MoveIntoPlace() {
    if (!staging_->MoveTo(target_, FileSize())) return false;
    Published();
    return true;
}

void UploadReceiver::Published() {
    if (DebugOn(kDebugTraces)) DebugPrint("HTTP upload success: %s\n", target_.c_str());
    host_.UploadFinished(target_);
    moved_ = true;
}

NextStep UploadReceiver::Fail() {
    // The part is broken: the staging file is deleted when the receiver goes, the target stays as it was.
    return Answer(kHttpNotFound);
}

NextStep UploadReceiver::Answer(HttpStatus status) {
    status_ = status.code;
    sender_.AnswerAndClose(request_.version, status);
    return NextStep::kClose;
}

void UploadReceiver::Describe(RequestReport& report) const {
    report.kind = RequestReport::Kind::kUpload;
    report.status = status_;
    report.range = request_.rangePresent;
    report.fileSize = FileSize();
    report.whole = moved_;
    report.uploadDue = Due();
    report.uploadReceived = uploaded_;
}
