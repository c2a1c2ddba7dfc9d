#pragma once

#include <mutex>

#include "http/ByteStream.h"

// A connected TCP socket as a byte stream, with calls that wait at most their time-out for the peer.
//
// The socket itself does not block; each call waits for it to become ready. A blocking sendfile would
// go on waiting far past the send time-out as long as the peer took a few bytes now and then: a peer
// that stops reading would then hold the connection's thread for minutes.
class SocketStream : public ByteStream {
public:
    // Takes ownership of `fd`. A receive fails with -EAGAIN when no byte comes for `receiveTimeoutMs`; a
    // send when the peer makes no room for `sendTimeoutMs`.
    SocketStream(int fd, int receiveTimeoutMs, int sendTimeoutMs);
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
    // Makes `call` once, and again each time the socket becomes ready for `event` within the time-out.
    template <typename Call>
    ssize_t WhenReady(short event, int timeoutMs, const Call& call);
    void CloseSocket(bool graceful);

    const int fd_;
    const int receiveTimeoutMs_, sendTimeoutMs_;
    std::mutex lock_;  // the descriptor is not reused while another thread may shut it down
    bool closed_ = false;
};
