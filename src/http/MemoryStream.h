#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "http/ByteStream.h"

// A byte stream in memory: receives hand out a fixed input, sends append to an output. Serves the
// connection in tests and in the fuzzer exactly as a socket would, without one.
class MemoryStream : public ByteStream {
public:
    // Returns the longest segment the next receive may hand out (at least 1).
    using SegmentSizes = std::function<size_t()>;

    // Without `segments`, each receive takes as much input as fits.
    explicit MemoryStream(std::string input, SegmentSizes segments = {});

    // The input runs out: the peer closes (0), or with `timesOut` the receive time-out runs out (-EAGAIN).
    void SetEndTimesOut(bool timesOut) { endTimesOut_ = timesOut; }

    ssize_t Receive(char* into, size_t size) override;
    ssize_t Send(const char* bytes, size_t size) override;
    // Reads the file and appends its bytes, as sendfile would put them on the wire.
    ssize_t SendFile(int file, int64_t offset, size_t count) override;
    void Shutdown() override { shut_ = true; }
    void Close() override { closed_ = true; }

    const std::string& Output() const { return output_; }
    size_t InputLeft() const { return input_.size() - taken_; }
    bool IsClosed() const { return closed_; }

private:
    std::string input_;
    size_t taken_ = 0;
    SegmentSizes segments_;
    bool endTimesOut_ = false;
    std::string output_;
    std::atomic<bool> shut_{false};
    bool closed_ = false;
};
