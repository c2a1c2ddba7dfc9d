#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The byte ranges a ranged upload's staging file has received, in a small text file beside it, so an
// upload whose parts straddle a restart of the program is put together from the bytes really sent:
//
//     total 6291456
//     0-1048575
//     3145728-4194303
//
// Lines are only ever appended, each made durable before its part is answered. A line cut short by a
// crash is dropped when the record is read, and so is any line that does not describe bytes of the file.
class UploadRecord {
public:
    // `path` is the record's own file.
    explicit UploadRecord(std::string path);

    // Reads the record from its file; false when there is none or it does not begin with a total. A line
    // left unfinished is cut off the file, so the next one appended is not glued to it.
    bool Load();
    // Replaces the file by an empty record of a file of `total` bytes.
    bool Start(int64_t total);
    // Records bytes `start` to `end` (inclusive) as received, durably.
    bool Add(int64_t start, int64_t end);
    // Deletes the file and forgets the record.
    void Remove();

    int64_t Total() const { return total_; }
    // Every byte of the file, 0 to total - 1, has been received.
    bool Covers() const;
    // One past the last byte received; 0 when none was.
    int64_t End() const { return ranges_.empty() ? 0 : ranges_.back().second; }
    const std::string& Path() const { return path_; }

private:
    void Merge(int64_t start, int64_t end);

    std::string path_;
    int64_t total_ = -1;
    std::vector<std::pair<int64_t, int64_t>> ranges_;  // sorted, apart, each [first, second)
};
