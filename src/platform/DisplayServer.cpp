/*
 * Tests whether a display server named in the environment can be reached, by connecting to its
 * socket and closing the connection at once without speaking its protocol. A Wayland name leads to
 * a socket file, an X11 name to a local socket or a TCP port. Wayland is tried first, and one
 * answer is enough.
 */
#include "platform/DisplayServer.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cstring>

namespace {

constexpr int kX11BasePort = 6000;

bool ConnectUnix(const QByteArray& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // For a file path the comparison leaves room for the terminating zero; for an abstract name
    // the offset counts the leading zero byte that marks it. With Linux's 108-byte sun_path that
    // allows 107 and 106 bytes.
    if (path.isEmpty() || size_t(path.size()) + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // An abstract name is all the bytes the size covers, so passing the full structure size would
    // add trailing zeros and name a different socket.
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
    ::close(fd);
    return connected;
}

bool ConnectTcp(const QByteArray& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool connected = false;
    // A host may have several addresses, for instance IPv6 and IPv4; they are tried in turn until
    // one accepts.
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

bool WaylandAnswers(const QString& name) {
    // A relative name such as wayland-0 is looked up in the runtime folder; an absolute one is
    // used as it is.
    const QString path = name.startsWith(QLatin1Char('/'))
                             ? name
                             : qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
    return ConnectUnix(path.toLocal8Bit(), false);
}

// DISPLAY is "[host]:number[.screen]"; without a host (or with "unix") the server listens on a local
// socket, in the abstract namespace or as a file.
bool X11Answers(const QString& display) {
    // The host part is greedy, so "::1:0" splits into host "::1" and display 0. The screen number
    // is matched but not used.
    static const QRegularExpression form(QStringLiteral("^(.*):(\\d+)(\\.\\d+)?$"));
    const QRegularExpressionMatch match = form.match(display);
    if (!match.hasMatch()) return false;
    const QString host = match.captured(1);
    const int number = match.captured(2).toInt();
    if (host.isEmpty() || host == QLatin1String("unix")) {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
        return ConnectUnix(socket, true) || ConnectUnix(socket, false);
    }
    // "localhost:10.0" gives display 10 and so port 6010.
    return ConnectTcp(host.toLocal8Bit(), kX11BasePort + number);
}

}  // namespace

QString NamedDisplay() {
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    return wayland.isEmpty() ? qEnvironmentVariable("DISPLAY") : wayland;
}

bool DisplayAnswers() {
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const QString x11 = qEnvironmentVariable("DISPLAY");
    return (!wayland.isEmpty() && WaylandAnswers(wayland)) || (!x11.isEmpty() && X11Answers(x11));
}
