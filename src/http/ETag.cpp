/*
 * Makes entity tags from a file's status, either one the caller already has or one read here
 * through a briefly opened descriptor.
 */
#include "http/ETag.h"

#include <fcntl.h>
#include <unistd.h>

void AppendHex64(std::string& text, uint64_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    bool significant = false;
    // The lowest digit is left to the line after the loop, so zero still gives "0"; 0x1a0 skips
    // its leading zeros, then gives "1", "a" and "0".
    for (int shift = 60; shift >= 4; shift -= 4) {
        const unsigned nibble = unsigned(value >> shift) & 0xF;
        significant = significant || nibble != 0;
        if (significant) text.push_back(kDigits[nibble]);
    }
    text.push_back(kDigits[value & 0xF]);
}

std::string ETagFromStatus(const struct stat& status) {
    // Unsigned arithmetic: a time before 1970 wraps instead of overflowing.
    const uint64_t microseconds =
        uint64_t(status.st_mtim.tv_sec) * 1000000u + uint64_t(status.st_mtim.tv_nsec / 1000);
    // For example, inode 26, size 0 and a time of one second give "1a-0-f4240" between the quotes.
    std::string tag = "\"";
    AppendHex64(tag, uint64_t(status.st_ino));
    tag.push_back('-');
    AppendHex64(tag, uint64_t(status.st_size));
    tag.push_back('-');
    AppendHex64(tag, microseconds);
    tag.push_back('"');
    return tag;
}

std::optional<std::string> MakeETag(const std::string& path) {
    // Non-blocking, so that a named pipe in the shared folder cannot stall the connection here.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) return std::nullopt;
    struct stat status {};
    const bool known = fstat(file, &status) == 0;
    // Closed before the result is tested, so that both returns leave no descriptor open.
    close(file);
    if (!known) return std::nullopt;
    return ETagFromStatus(status);
}
