#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One upload's hold on a staging file that other connections may be writing at the same time (the parts
// of one file arrive on parallel connections; two phones may send the same name). Every write, the final
// move and the deletion run under one lock per staging path and first check that the file is still ours,
// so nothing ever writes a file after it has been moved into place.
//
// A whole-file upload starts the staging file afresh and takes it over: the uploads that used the file
// before, and every upload once the file has been moved or deleted, fail at their next step instead of
// mixing their bytes into someone else's file.
//
// The parts of a ranged upload keep a record of the ranges received beside the staging file (UploadRecord);
// the file is moved into place by whichever part completes the cover of every byte, and not before.
class StagingFile {
public:
    enum class PartOutcome {
        kStored,     // the part is durable and recorded; bytes of the file are still missing
        kPublished,  // this part completed the file, which is now in place
        kLost,       // the part could not be stored, or the file is no longer ours
    };

    explicit StagingFile(std::string path);
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // Opens the file emptied and takes it over, for an upload of a whole file. False when it cannot be
    // opened. The descriptor stays open until the move, the deletion or the end of this hold.
    bool BeginWhole();
    // Opens the file for a part of a file of `total` bytes: it goes on with the parts recorded so far
    // when the record is of the same total and the file holds what it says, and starts afresh otherwise
    // (taking the file over from the parts of another total still on their way).
    bool BeginPart(int64_t total);
    // Writes all of `bytes` at `offset`; false on a failed or short write, or when the file is no longer
    // ours.
    bool Write(int64_t offset, std::string_view bytes);
    // Starts writing back `length` bytes from `offset`, so the final flush finds little left to do.
    void StartWriteBack(int64_t offset, int64_t length);
    // A part's bytes `start` to `end` are all written: makes them durable, records them, and moves the
    // file to `target` when every byte of it has now been received.
    PartOutcome FinishPart(int64_t start, int64_t end, const std::string& target);
    // Waits until another part completes the file and it is moved into place (true), or until the file
    // is lost, `limit` passes or `abort` is set (false).
    bool AwaitPublication(std::chrono::milliseconds limit, const std::atomic<bool>& abort);
    // Cuts the file to `size`, makes it durable and moves it to `target`; false when it is no longer ours
    // or the move failed (the file then stays for another try).
    bool MoveTo(const std::string& target, int64_t size);
    // Deletes the file and its record, unless another upload has taken it over or it has been moved.
    void Discard();

    const std::string& Path() const { return path_; }
    // The bytes the file holds now; 0 when it does not exist.
    int64_t CurrentSize() const;

private:
    struct Entry;
    static std::shared_ptr<Entry> TakeEntry(const std::string& path);
    static void ReleaseEntry(const std::string& path, std::shared_ptr<Entry>& entry);
    int OpenLocked(int flags) const;
    bool OursLocked() const;
    void CloseLocked();
    // Opens the file emptied, under a new generation; `total` starts a record of the parts of a file of
    // that size, none removes the record.
    bool StartAfreshLocked(std::optional<int64_t> total);
    bool RecordContinuesLocked(int64_t total);
    bool MoveLocked(const std::string& target, int64_t size);

    std::string path_;
    std::shared_ptr<Entry> entry_;
    uint64_t generation_ = 0;
    int fd_ = -1;
};
