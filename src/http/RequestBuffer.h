#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A connection's receive buffer: at most kMaxHeld received bytes, always followed by a zero byte. It
// holds a request header until the blank line has arrived, and whatever came after it (the start of an
// upload body, or the next request).
class RequestBuffer {
public:
    static constexpr size_t kSize = 32768;
    static constexpr size_t kMaxHeld = kSize - 1;

    RequestBuffer() { bytes_[0] = '\0'; }
    RequestBuffer(const RequestBuffer&) = delete;
    RequestBuffer& operator=(const RequestBuffer&) = delete;

    // Where the next receive writes, and how much it may write. No room left while no header block is
    // complete means the header cannot fit: the connection is closed without an answer.
    char* FreeSpace() { return bytes_.data() + held_; }
    size_t FreeSpaceSize() const { return kMaxHeld - held_; }
    bool IsFull() const { return held_ == kMaxHeld; }

    // Records `count` bytes that a receive wrote at FreeSpace() (at most FreeSpaceSize() are taken).
    void Commit(size_t count);

    // When the bytes held contain "\r\n\r\n", returns the header block — everything up to and including
    // the "\r\n" that ends the last header line — and moves the bytes after the blank line to the start.
    // Otherwise returns nothing and keeps the bytes.
    std::optional<std::string> TakeHeaderBlock();

    std::string_view Held() const { return {bytes_.data(), held_}; }

    // Drops the first `count` bytes held (body bytes that have been stored), keeping the rest.
    void Discard(size_t count);
    void Clear() { Discard(held_); }

private:
    std::array<char, kSize> bytes_;
    size_t held_ = 0;
    size_t searched_ = 0;  // bytes already known to hold no complete "\r\n\r\n"
};
