#include "http/RequestBuffer.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::string_view kBlankLine = "\r\n\r\n";
}

void RequestBuffer::Commit(size_t count) {
    held_ += std::min(count, FreeSpaceSize());
    bytes_[held_] = '\0';
}

std::optional<std::string> RequestBuffer::TakeHeaderBlock() {
    // A peer that sends its header a few bytes at a time must not make every receive rescan it all.
    const size_t from = searched_ >= kBlankLine.size() ? searched_ - (kBlankLine.size() - 1) : 0;
    const size_t blank = Held().find(kBlankLine, from);
    if (blank == std::string_view::npos) {
        searched_ = held_;
        return std::nullopt;
    }
    std::string block(bytes_.data(), blank + 2);
    Discard(blank + kBlankLine.size());
    return block;
}

void RequestBuffer::Discard(size_t count) {
    count = std::min(count, held_);
    std::memmove(bytes_.data(), bytes_.data() + count, held_ - count);
    held_ -= count;
    bytes_[held_] = '\0';
    searched_ = 0;
}
