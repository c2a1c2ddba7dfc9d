#include "http/StagingFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "common/DebugLog.h"
#include "http/UploadRecord.h"
#include "platform/SystemClock.h"

// The shared state of one staging path: its lock, a count that changes whenever the file is taken over,
// moved or deleted, so an upload can tell whether the file is still the one it began with, and the
// record of its parts once read.
struct StagingFile::Entry {
    std::mutex lock;
    std::condition_variable changed;  // the generation moved on
    uint64_t generation = 0;
    std::optional<uint64_t> published;   // the generation last moved into place
    std::optional<UploadRecord> record;  // nothing until read from its file, or when there is none
};

namespace {

constexpr std::string_view kRecordSuffix = ".ranges";
// A waiting part looks at its connection's abort this often.
constexpr auto kAbortCheck = std::chrono::milliseconds(100);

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

bool StagingFile::BeginWhole() {
    std::lock_guard guard(entry_->lock);
    return StartAfreshLocked(std::nullopt);
}

bool StagingFile::BeginPart(int64_t total) {
    std::lock_guard guard(entry_->lock);
    if (!RecordContinuesLocked(total)) return StartAfreshLocked(total);
    CloseLocked();
    fd_ = OpenLocked(O_WRONLY | O_CREAT);
    generation_ = entry_->generation;
    return fd_ >= 0;
}

bool StagingFile::RecordContinuesLocked(int64_t total) {
    if (!entry_->record) {
        UploadRecord record(path_ + std::string(kRecordSuffix));
        if (!record.Load()) return false;
        entry_->record = std::move(record);
    }
    // A record whose staging file has lost bytes (deleted by hand, cut short) would publish holes.
    return entry_->record->Total() == total && CurrentSize() >= entry_->record->End();
}

bool StagingFile::StartAfreshLocked(std::optional<int64_t> total) {
    CloseLocked();
    fd_ = OpenLocked(O_WRONLY | O_CREAT | O_TRUNC);
    if (fd_ < 0) return false;
    generation_ = ++entry_->generation;
    entry_->changed.notify_all();
    UploadRecord record(path_ + std::string(kRecordSuffix));
    entry_->record.reset();
    if (!total) {
        record.Remove();
        return true;
    }
    if (!record.Start(*total)) {
        CloseLocked();
        return false;
    }
    entry_->record = std::move(record);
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

StagingFile::PartOutcome StagingFile::FinishPart(int64_t start, int64_t end, const std::string& target) {
    std::lock_guard guard(entry_->lock);
    if (fd_ < 0 || !OursLocked() || !entry_->record) return PartOutcome::kLost;
    // The bytes are on the disk before the record says so: a crash between the two loses a part, never
    // publishes one that is not there.
    if (::fdatasync(fd_) != 0 || !entry_->record->Add(start, end)) {
        if (DebugOn(kDebugErrors)) DebugPrint("HTTP: Record part fail %d, \"%s\"\n", errno, path_.c_str());
        return PartOutcome::kLost;
    }
    if (!entry_->record->Covers()) return PartOutcome::kStored;
    return MoveLocked(target, entry_->record->Total()) ? PartOutcome::kPublished : PartOutcome::kLost;
}

bool StagingFile::AwaitPublication(std::chrono::milliseconds limit, const std::atomic<bool>& abort) {
    const Deadline deadline(limit);
    std::unique_lock lock(entry_->lock);
    const uint64_t mine = generation_;
    while (entry_->generation == mine && !abort && !deadline.Passed())
        entry_->changed.wait_for(lock, std::min<std::chrono::milliseconds>(kAbortCheck, deadline.Left()));
    return entry_->published == mine;
}

bool StagingFile::MoveTo(const std::string& target, int64_t size) {
    std::lock_guard guard(entry_->lock);
    return MoveLocked(target, size);
}

bool StagingFile::MoveLocked(const std::string& target, int64_t size) {
    if (fd_ < 0 || !OursLocked()) return false;
    // A staging file left longer by an earlier upload of the name keeps no stale tail.
    bool ready = ::ftruncate(fd_, off_t(size)) == 0;
    // Durable before it gets its name, so a crash never leaves a partial file under the target's name.
    ready = ::fsync(fd_) == 0 && ready;
    CloseLocked();
    if (!ready || ::rename(path_.c_str(), target.c_str()) != 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("HTTP: Move file fail %d, \"%s\"\n", errno, target.c_str());
        return false;
    }
    UploadRecord(path_ + std::string(kRecordSuffix)).Remove();
    entry_->record.reset();
    entry_->published = generation_;
    generation_ = ++entry_->generation;
    entry_->changed.notify_all();
    SyncFolder(target.substr(0, target.rfind('/')));
    return true;
}

void StagingFile::Discard() {
    std::lock_guard guard(entry_->lock);
    CloseLocked();
    if (!OursLocked()) return;
    ::unlink(path_.c_str());
    UploadRecord(path_ + std::string(kRecordSuffix)).Remove();
    entry_->record.reset();
    generation_ = ++entry_->generation;
    entry_->changed.notify_all();
}

int64_t StagingFile::CurrentSize() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 ? int64_t(status.st_size) : 0;
}
