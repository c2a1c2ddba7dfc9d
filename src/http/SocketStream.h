#pragma once

#include <mutex>

#include "http/ByteStream.h"

// A connected TCP socket as a byte stream, with blocking calls and a receive time-out.
class SocketStream : public ByteStream {
public:
    // Takes ownership of `fd`.
    SocketStream(int fd, int receiveTimeoutMs);
    ~SocketStream() override;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    ssize_t Receive(char* into, size_t size) override;
    ssize_t Send(const char* bytes, size_t size) override;
    ssize_t SendFile(int file, int64_t offset, size_t count) override;
    void Shutdown() override;
    void Close() override;
    void CloseDiscardingInput(std::chrono::milliseconds pause, std::chrono::milliseconds limit) override;

private:
    void CloseSocket(bool graceful);

    const int fd_;
    std::mutex lock_;  // the descriptor is not reused while another thread may shut it down
    bool closed_ = false;
};
