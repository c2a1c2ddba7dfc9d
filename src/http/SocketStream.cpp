#include "http/SocketStream.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/SystemClock.h"

namespace {

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

SocketStream::SocketStream(int fd, int receiveTimeoutMs, int sendTimeoutMs)
    : fd_(fd), receiveTimeoutMs_(receiveTimeoutMs), sendTimeoutMs_(sendTimeoutMs) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

template <typename Call>
ssize_t SocketStream::WhenReady(short event, int timeoutMs, const Call& call) {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (!WouldBlock(errno)) return -errno;
        // Readiness needs real room or real bytes: a peer that takes a few bytes now and then does not
        // make the socket writable, so a stalled peer is noticed within the time-out.
        pollfd waiting{fd_, event, 0};
        const int ready = ::poll(&waiting, 1, timeoutMs);
        if (ready == 0) return -EAGAIN;
        if (ready < 0 && errno != EINTR) return -errno;
        // Ready, or an error or hang-up that the next call reports.
    }
}

SocketStream::~SocketStream() {
    CloseSocket(false);
}

ssize_t SocketStream::Receive(char* into, size_t size) {
    return WhenReady(POLLIN, receiveTimeoutMs_, [&] { return ::recv(fd_, into, size, 0); });
}

ssize_t SocketStream::Send(const char* bytes, size_t size) {
    return WhenReady(POLLOUT, sendTimeoutMs_, [&] { return ::send(fd_, bytes, size, MSG_NOSIGNAL); });
}

ssize_t SocketStream::SendFile(int file, int64_t offset, size_t count) {
    return WhenReady(POLLOUT, sendTimeoutMs_, [&] {
        off_t position = off_t(offset);
        return ::sendfile(fd_, file, &position, count);
    });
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
    const Deadline deadline(limit);
    char discard[65536];
    for (;;) {
        const std::chrono::milliseconds left = deadline.Left();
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
