#include "launch/hook/ManagerSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace tovahook {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool IsUsersFolder(int fd, uid_t uid) {
    struct stat info {};
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

bool PeerIs(int fd, uid_t uid) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == uid;
}

// Connects within the time left: a listener whose queue is full makes a local connect fail with EAGAIN
// at once rather than wait, so it is tried again.
bool ConnectBefore(int fd, const sockaddr_un& address, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EINPROGRESS) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd writable{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            return ::poll(&writable, 1, int(left.count()) + 1) == 1 &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int ConnectToUserManager(uid_t uid, const std::string& runtimeDir, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const Descriptor runtime(::open(runtimeDir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!IsUsersFolder(runtime.get(), uid)) return -1;
    const Descriptor systemd(
        ::openat(runtime.get(), "systemd", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!IsUsersFolder(systemd.get(), uid)) return -1;
    struct stat info {};
    if (::fstatat(systemd.get(), "private", &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != uid)
        return -1;

    // Reached through the folder already opened, so no folder on the way can be swapped any more.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(systemd.get()) + "/private";
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0 || !ConnectBefore(socket.get(), address, deadline)) return -1;
    // The socket's name itself may have become a link since it was looked at: what counts is who listens.
    if (!PeerIs(socket.get(), uid)) return -1;
    return socket.release();
}

}  // namespace tovahook
