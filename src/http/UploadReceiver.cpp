#include "http/UploadReceiver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/DebugLog.h"

namespace {

constexpr std::string_view kUploadMarker = "/upload";
// Write-back of the stored bytes starts every this many bytes, so the final fsync finds little left to do.
constexpr int64_t kWriteBackWindow = 32 << 20;

std::string ParentFolder(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<HttpStatus> UploadReceiver::Refusal(const RequestState& request) {
    // Without a length the end of the body cannot be known: storing would replace the target with
    // whatever arrived first.
    if (!request.contentLengthGiven || request.contentLength < 0) return kHttpLengthRequired;
    return std::nullopt;
}

UploadReceiver::UploadReceiver(const RequestState& request, std::string target,
                               const ConnectionFolders& folders, ResponseSender& sender, ConnectionHost& host)
    : request_(request),
      target_(std::move(target)),
      sharedFolder_(folders.shared),
      sender_(sender),
      host_(host) {
    const std::string path = target_.substr(sharedFolder_.size());
    const size_t marker = path.find(kUploadMarker);
    if (marker != std::string::npos)
        stagingFile_ = sharedFolder_ + "/.tmp" + path.substr(marker + kUploadMarker.size()) + ".part";
}

UploadReceiver::~UploadReceiver() {
    if (fd_ >= 0) ::close(fd_);
    if (!stagingFile_.empty()) ::unlink(stagingFile_.c_str());
}

NextStep UploadReceiver::Receive(RequestBuffer& buffer) {
    if (fd_ < 0 && !OpenStagingFile()) {
        sender_.AnswerAndClose(request_.version, kHttpNotFound);
        return NextStep::kClose;
    }
    const std::string_view held = buffer.Held();
    Store(
        held.substr(0, size_t(std::min<int64_t>(int64_t(held.size()), request_.contentLength - uploaded_))));
    buffer.Clear();
    if (DebugOn(kDebugTraces)) DebugPrint("Uploadfile %lld\n", static_cast<long long>(uploaded_));
    return IsComplete() ? Finish() : NextStep::kNeedBytes;
}

bool UploadReceiver::OpenStagingFile() {
    ::mkdir((sharedFolder_ + std::string(kUploadMarker)).c_str(), 0777);
    ::mkdir((sharedFolder_ + "/.tmp").c_str(), 0777);
    // A new upload (no range, or the first part) starts from an empty staging file: a longer file left
    // by an aborted upload of the same name would otherwise survive past the new end.
    const bool fresh = !request_.rangePresent || request_.rangeStart == 0;
    if (!stagingFile_.empty())
        fd_ = ::open(stagingFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0644);
    if (fd_ >= 0) return true;
    if (DebugOn(kDebugErrors)) DebugPrint("HTTP: Open file fail %d, \"%s\"\n", errno, stagingFile_.c_str());
    stagingFile_.clear();  // nothing of ours to delete
    return false;
}

void UploadReceiver::Store(std::string_view bytes) {
    const off_t position = off_t(Base() + uploaded_);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + written, bytes.size() - written, position + off_t(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    if (written < bytes.size() && DebugOn(kDebugErrors))
        DebugPrint("WriteFile fail %d, %d\n", int(bytes.size()), int(written));
    uploaded_ += int64_t(bytes.size());  // a short write still counts: the phone's bytes are consumed
    if (uploaded_ - writtenBack_ >= kWriteBackWindow) StartWriteBack();
}

void UploadReceiver::StartWriteBack() {
    ::sync_file_range(fd_, off_t(Base() + writtenBack_), off_t(uploaded_ - writtenBack_),
                      SYNC_FILE_RANGE_WRITE);
    writtenBack_ = uploaded_;
}

bool UploadReceiver::IsComplete() const {
    const bool partDone = request_.rangePresent && uploaded_ >= request_.rangeEnd - request_.rangeStart + 1;
    return partDone || uploaded_ >= request_.contentLength;
}

NextStep UploadReceiver::Finish() {
    const bool lastPart = !request_.rangePresent || request_.rangeEnd == request_.totalSize - 1;
    const bool stored = !lastPart || MoveIntoPlace();
    ::close(fd_);
    fd_ = -1;
    stagingFile_.clear();  // kept for the next part, or for another try when the move failed
    sender_.AnswerAndClose(request_.version, stored ? kHttpOk : kHttpNotFound);
    return NextStep::kClose;
}

bool UploadReceiver::MoveIntoPlace() {
    // Durable before it gets its name, so a crash never leaves a partial file under the target's name.
    ::fsync(fd_);
    if (::rename(stagingFile_.c_str(), target_.c_str()) != 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("HTTP: Move file fail %d, \"%s\"\n", errno, target_.c_str());
        return false;
    }
    SyncFolder(ParentFolder(target_));
    if (DebugOn(kDebugTraces)) DebugPrint("HTTP upload success: %s\n", target_.c_str());
    host_.UploadFinished(target_);
    return true;
}
