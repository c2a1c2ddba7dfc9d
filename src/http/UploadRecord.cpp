/*
 * Keeps an upload's received byte ranges in memory and in a text file, and changes memory to match
 * a new total or range only once the file write has succeeded. Load replays the file's lines
 * through Merge, the same step Add ends with, so both leave the ranges sorted and with a gap
 * between neighbours. Covers relies on that: a complete file is a single range. Start or a
 * successful Load must come before Add, which neither creates the file nor checks the total.
 */
#include "http/UploadRecord.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

constexpr std::string_view kTotalPrefix = "total ";
// A record of a file sent in 1 MiB parts holds about 20 bytes per MiB; this is far more than any has.
constexpr size_t kLargestRecord = 64 << 20;

// The whole text must be digits: "12x" stops early and "-5" parses but is negative, so both are
// refused, though `value` has been overwritten by then.
bool ParseNumber(std::string_view text, int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty() && value >= 0;
}

bool ReadAll(int fd, std::string& text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, size_t(n));
        if (text.size() > kLargestRecord) return false;
    }
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, since retrying it could loop forever.
        if (n <= 0) return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

// Closes the descriptor on every return path; a copy would close it twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

UploadRecord::UploadRecord(std::string path) : path_(std::move(path)) {}

bool UploadRecord::Load() {
    total_ = -1;
    ranges_.clear();
    // Opened for writing too, because ftruncate below needs it.
    const Descriptor file(::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    if (file.get() < 0 || !ReadAll(file.get(), text)) return false;
    // Without a newline rfind gives npos, and adding 1 wraps to 0.
    const size_t whole = text.rfind('\n') + 1;  // 0 when there is no whole line
    if (whole < text.size() && ::ftruncate(file.get(), off_t(whole)) != 0) return false;
    std::string_view lines(text.data(), whole);
    for (bool first = true; !lines.empty(); first = false) {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        lines.remove_prefix(line.size() + 1);
        if (first) {
            if (!line.starts_with(kTotalPrefix) || !ParseNumber(line.substr(kTotalPrefix.size()), total_)) {
                // Undoes what a refused number may have left: "total 12x" stores 12 first.
                total_ = -1;
                return false;
            }
            continue;
        }
        const size_t dash = line.find('-');
        int64_t start, end;
        // A bad line is skipped, so its bytes merely count as not received. `end < total_` also
        // keeps `end + 1` from overflowing.
        if (dash != std::string_view::npos && ParseNumber(line.substr(0, dash), start) &&
            ParseNumber(line.substr(dash + 1), end) && start <= end && end < total_)
            Merge(start, end + 1);
    }
    return total_ >= 0;
}

bool UploadRecord::Start(int64_t total) {
    ranges_.clear();
    total_ = -1;
    const Descriptor file(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0 || !WriteAll(file.get(), std::string(kTotalPrefix) + std::to_string(total) + "\n"))
        return false;
    total_ = total;
    return true;
}

bool UploadRecord::Add(int64_t start, int64_t end) {
    if (end < start) return true;  // a part without bytes brings nothing
    const Descriptor file(::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    const std::string line = std::to_string(start) + "-" + std::to_string(end) + "\n";
    if (file.get() < 0 || !WriteAll(file.get(), line) || ::fdatasync(file.get()) != 0) return false;
    Merge(start, end + 1);
    return true;
}

void UploadRecord::Remove() {
    ::unlink(path_.c_str());
    total_ = -1;
    ranges_.clear();
}

bool UploadRecord::Covers() const {
    return total_ >= 0 &&
           (total_ == 0 || (ranges_.size() == 1 && ranges_[0].first == 0 && ranges_[0].second == total_));
}

// With [0, 10) and [20, 30) held, adding [10, 20) touches both and leaves [0, 30).
void UploadRecord::Merge(int64_t start, int64_t end) {
    // Ranges that touch or overlap the new one are folded into it.
    auto first = std::lower_bound(ranges_.begin(), ranges_.end(), start,
                                  [](const auto& range, int64_t value) { return range.second < value; });
    auto last = first;
    while (last != ranges_.end() && last->first <= end) {
        start = std::min(start, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    // The erase returns the spot where the merged range keeps the order, even when nothing was
    // folded in.
    first = ranges_.erase(first, last);
    ranges_.insert(first, {start, end});
}
