/*
 * Plays a socket from memory: a cursor moves through the input while both kinds of send append to
 * one output, and failures come back as negative errno values.
 */
#include "http/MemoryStream.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

MemoryStream::MemoryStream(std::string input, SegmentSizes segments)
    : input_(std::move(input)), segments_(std::move(segments)) {}

ssize_t MemoryStream::Receive(char* into, size_t size) {
    if (shut_ || closed_ || size == 0) return 0;
    if (InputLeft() == 0) return endTimesOut_ ? -EAGAIN : 0;
    size_t take = std::min(size, InputLeft());
    // A segment size of 0 is raised to 1, because returning 0 would read as the peer closing.
    if (segments_) take = std::min(take, std::max<size_t>(segments_(), 1));
    input_.copy(into, take, taken_);
    taken_ += take;
    return ssize_t(take);
}

ssize_t MemoryStream::Send(const char* bytes, size_t size) {
    if (shut_ || closed_) return -EPIPE;
    output_.append(bytes, size);
    return ssize_t(size);
}

ssize_t MemoryStream::SendFile(int file, int64_t offset, size_t count) {
    if (shut_ || closed_) return -EPIPE;
    const size_t start = output_.size();
    output_.resize(start + count);
    const ssize_t n = ::pread(file, output_.data() + start, count, off_t(offset));
    // Cuts the room made for the whole count down to what was read, or to nothing on an error.
    output_.resize(start + size_t(std::max<ssize_t>(n, 0)));
    return n >= 0 ? n : -errno;
}
