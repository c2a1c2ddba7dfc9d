#include "http/SocketStream.h"

#include <errno.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

ssize_t Result(ssize_t n) {
    return n >= 0 ? n : -errno;
}

}  // namespace

SocketStream::SocketStream(int fd, int receiveTimeoutMs) : fd_(fd) {
    // A receive that waits this long without a byte fails with EAGAIN.
    const timeval timeout{receiveTimeoutMs / 1000, (receiveTimeoutMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

SocketStream::~SocketStream() {
    CloseSocket(false);
}

ssize_t SocketStream::Receive(char* into, size_t size) {
    return Result(::recv(fd_, into, size, 0));
}

ssize_t SocketStream::Send(const char* bytes, size_t size) {
    return Result(::send(fd_, bytes, size, MSG_NOSIGNAL));
}

ssize_t SocketStream::SendFile(int file, int64_t offset, size_t count) {
    off_t position = off_t(offset);
    return Result(::sendfile(fd_, file, &position, count));
}

void SocketStream::Shutdown() {
    std::lock_guard guard(lock_);
    if (!closed_) ::shutdown(fd_, SHUT_RDWR);
}

void SocketStream::Close() {
    CloseSocket(true);
}

void SocketStream::CloseDiscardingInput(std::chrono::milliseconds pause, std::chrono::milliseconds limit) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return;
        ::shutdown(fd_, SHUT_WR);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char discard[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd readable{fd_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, int(std::min(left, pause).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd_, discard, sizeof discard, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    CloseSocket(false);
}

void SocketStream::CloseSocket(bool graceful) {
    std::lock_guard guard(lock_);
    if (closed_) return;
    if (graceful) {
        // Finish our side, then drop what the peer already sent: closing with unread bytes would reset the
        // connection and could destroy the answer on its way.
        ::shutdown(fd_, SHUT_WR);
        char discard[4096];
        while (::recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(fd_);
    closed_ = true;
}
