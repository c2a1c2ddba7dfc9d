#pragma once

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
class StagingFile {
public:
    explicit StagingFile(std::string path);
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // Opens the file, creating it when missing; `fresh` empties it and takes it over. False when it cannot
    // be opened. The descriptor stays open until the move, the deletion or the end of this hold.
    bool Begin(bool fresh);
    // Writes all of `bytes` at `offset`; false on a failed or short write, or when the file is no longer
    // ours.
    bool Write(int64_t offset, std::string_view bytes);
    // Starts writing back `length` bytes from `offset`, so the final flush finds little left to do.
    void StartWriteBack(int64_t offset, int64_t length);
    // Cuts the file to `size` when given, makes it durable and moves it to `target`; false when it is no
    // longer ours or the move failed (the file then stays for another try).
    bool MoveTo(const std::string& target, std::optional<int64_t> size);
    // Deletes the file, unless another upload has taken it over or it has been moved.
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

    std::string path_;
    std::shared_ptr<Entry> entry_;
    uint64_t generation_ = 0;
    int fd_ = -1;
};
