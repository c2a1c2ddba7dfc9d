// The POST side of a connection: a file, or one ranged part of it, arrives in the staging folder and
// moves to its name in the shared folder when its last byte has been stored.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/DebugLog.h"
#include "http/CHttpClientSocket.h"

namespace {

constexpr std::string_view kUploadMarker = "/upload";
// Write-back of the stored bytes starts every this many bytes, so the final fsync finds little left to do.
constexpr int64_t kWriteBackWindow = 32 << 20;

std::string ParentFolder(const std::string& path) { return path.substr(0, path.rfind('/')); }

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool CHttpClientSocket::PrepareUpload(const std::string& localPath) {
    // Without a length the end of the body cannot be known: storing would replace the target with
    // whatever arrived first.
    if (!request_.contentLengthGiven || request_.contentLength < 0) {
        AnswerAndClose(kHttpLengthRequired);
        return false;
    }
    uploadTarget_ = localPath;
    stagingFile_.clear();
    const std::string path = localPath.substr(folders_.shared.size());
    const size_t marker = path.find(kUploadMarker);
    if (marker != std::string::npos)
        stagingFile_ = folders_.shared + "/.tmp" + path.substr(marker + kUploadMarker.size()) + ".part";
    uploaded_ = 0;
    writtenBack_ = 0;
    return true;
}

bool CHttpClientSocket::OpenStagingFile() {
    ::mkdir((folders_.shared + std::string(kUploadMarker)).c_str(), 0777);
    ::mkdir((folders_.shared + "/.tmp").c_str(), 0777);
    // A new upload (no range, or the first part) starts from an empty staging file: a longer file left
    // by an aborted upload of the same name would otherwise survive past the new end.
    const bool fresh = !request_.rangePresent || request_.rangeStart == 0;
    if (!stagingFile_.empty())
        uploadFd_ = ::open(stagingFile_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0644);
    if (uploadFd_ >= 0) return true;
    if (DebugOn(kDebugErrors)) DebugPrint("HTTP: Open file fail %d, \"%s\"\n", errno, stagingFile_.c_str());
    stagingFile_.clear();  // nothing of ours to delete
    AnswerAndClose(kHttpNotFound);
    requestDone_ = true;
    return false;
}

bool CHttpClientSocket::ReceiveUpload() {
    if (uploadFd_ < 0 && !OpenStagingFile()) return false;

    const std::string_view held = buffer_.Held();
    const size_t take = size_t(std::min<int64_t>(int64_t(held.size()), request_.contentLength - uploaded_));
    const off_t position = off_t((request_.rangePresent ? request_.rangeStart : 0) + uploaded_);
    size_t written = 0;
    while (written < take) {
        const ssize_t n = ::pwrite(uploadFd_, held.data() + written, take - written, position + off_t(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    if (written < take && DebugOn(kDebugErrors)) DebugPrint("WriteFile fail %d, %d\n", int(take), int(written));
    uploaded_ += int64_t(take);
    buffer_.Clear();
    if (uploaded_ - writtenBack_ >= kWriteBackWindow) {
        const off_t base = off_t(request_.rangePresent ? request_.rangeStart : 0);
        ::sync_file_range(uploadFd_, base + off_t(writtenBack_), off_t(uploaded_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
        writtenBack_ = uploaded_;
    }
    if (DebugOn(kDebugTraces)) DebugPrint("Uploadfile %lld\n", static_cast<long long>(uploaded_));

    const bool partDone = request_.rangePresent && uploaded_ >= request_.rangeEnd - request_.rangeStart + 1;
    if (!partDone && uploaded_ < request_.contentLength) return true;  // more body to come
    return FinishUpload();
}

bool CHttpClientSocket::FinishUpload() {
    const bool lastPart = !request_.rangePresent || request_.rangeEnd == request_.totalSize - 1;
    bool stored = true;
    if (lastPart) {
        // Durable before it gets its name, so a crash never leaves a partial file under the target's name.
        ::fsync(uploadFd_);
        stored = ::rename(stagingFile_.c_str(), uploadTarget_.c_str()) == 0;
        if (stored) {
            SyncFolder(ParentFolder(uploadTarget_));
            if (DebugOn(kDebugTraces)) DebugPrint("HTTP upload success: %s\n", uploadTarget_.c_str());
            host_.UploadFinished(uploadTarget_);
        } else if (DebugOn(kDebugErrors)) {
            DebugPrint("HTTP: Move file fail %d, \"%s\"\n", errno, uploadTarget_.c_str());
        }
    }
    ::close(uploadFd_);
    uploadFd_ = -1;
    uploadTarget_.clear();
    stagingFile_.clear();  // kept for the next part, or for another try when the move failed
    AnswerAndClose(stored ? kHttpOk : kHttpNotFound);
    request_.method = RequestMethod::kNone;
    requestDone_ = true;
    return false;
}
