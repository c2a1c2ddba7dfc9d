#include "http/StagingFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "common/DebugLog.h"

// The shared state of one staging path: its lock, and a count that changes whenever the file is taken
// over, moved or deleted, so an upload can tell whether the file is still the one it began with.
struct StagingFile::Entry {
    std::mutex lock;
    uint64_t generation = 0;
};

namespace {

// The staging paths in use by at least one upload; an entry goes away with its last user.
std::mutex registryLock;
template <typename Entry>
std::map<std::string, std::weak_ptr<Entry>>& Entries() {
    static std::map<std::string, std::weak_ptr<Entry>> entries;
    return entries;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::shared_ptr<StagingFile::Entry> StagingFile::TakeEntry(const std::string& path) {
    std::lock_guard guard(registryLock);
    std::weak_ptr<Entry>& slot = Entries<Entry>()[path];
    std::shared_ptr<StagingFile::Entry> entry = slot.lock();
    if (!entry) {
        entry = std::make_shared<StagingFile::Entry>();
        slot = entry;
    }
    return entry;
}

void StagingFile::ReleaseEntry(const std::string& path, std::shared_ptr<Entry>& entry) {
    std::lock_guard guard(registryLock);
    entry.reset();
    auto& entries = Entries<Entry>();
    const auto it = entries.find(path);
    if (it != entries.end() && it->second.expired()) entries.erase(it);
}

StagingFile::StagingFile(std::string path) : path_(std::move(path)), entry_(TakeEntry(path_)) {
    std::lock_guard guard(entry_->lock);
    generation_ = entry_->generation;
}

StagingFile::~StagingFile() {
    {
        std::lock_guard guard(entry_->lock);
        CloseLocked();
    }
    ReleaseEntry(path_, entry_);
}

int StagingFile::OpenLocked(int flags) const {
    int fd;
    do fd = ::open(path_.c_str(), flags | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool StagingFile::OursLocked() const {
    return entry_->generation == generation_;
}

void StagingFile::CloseLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool StagingFile::Begin(bool fresh) {
    std::lock_guard guard(entry_->lock);
    if (!fresh && !OursLocked()) return false;
    CloseLocked();
    fd_ = OpenLocked(O_WRONLY | O_CREAT | (fresh ? O_TRUNC : 0));
    if (fd_ < 0) return false;
    if (fresh) generation_ = ++entry_->generation;
    return true;
}

bool StagingFile::Write(int64_t offset, std::string_view bytes) {
    std::lock_guard guard(entry_->lock);
    if (fd_ < 0 || !OursLocked()) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + written, bytes.size() - written, off_t(offset) + off_t(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    if (written < bytes.size() && DebugOn(kDebugErrors))
        DebugPrint("WriteFile fail %d, %d\n", int(bytes.size()), int(written));
    return written == bytes.size();
}

void StagingFile::StartWriteBack(int64_t offset, int64_t length) {
    std::lock_guard guard(entry_->lock);
    if (fd_ < 0 || !OursLocked()) return;
    ::sync_file_range(fd_, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
}

bool StagingFile::MoveTo(const std::string& target, std::optional<int64_t> size) {
    std::lock_guard guard(entry_->lock);
    if (fd_ < 0 || !OursLocked()) return false;
    // A staging file left longer by an earlier upload of the name keeps no stale tail.
    bool ready = !size || ::ftruncate(fd_, off_t(*size)) == 0;
    // Durable before it gets its name, so a crash never leaves a partial file under the target's name.
    ready = ::fsync(fd_) == 0 && ready;
    CloseLocked();
    if (!ready || ::rename(path_.c_str(), target.c_str()) != 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("HTTP: Move file fail %d, \"%s\"\n", errno, target.c_str());
        return false;
    }
    generation_ = ++entry_->generation;
    SyncFolder(target.substr(0, target.rfind('/')));
    return true;
}

void StagingFile::Discard() {
    std::lock_guard guard(entry_->lock);
    CloseLocked();
    if (!OursLocked()) return;
    ::unlink(path_.c_str());
    generation_ = ++entry_->generation;
}

int64_t StagingFile::CurrentSize() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 ? int64_t(status.st_size) : 0;
}
