#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QRegularExpression>

RawHttp::RawHttp(uint16_t port, const char* address, const char* source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port in this address stays 0, so only the source address is fixed and the system picks
    // the port.
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &server.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd_);
        // Makes IsConnected false and keeps the destructor from closing the descriptor a second
        // time.
        fd_ = -1;
    }
}

RawHttp::~RawHttp() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawHttp::Send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into an error return instead of a SIGPIPE that would end the test
        // program.
        const ssize_t n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}

bool RawHttp::ReadMore(int timeoutMs) {
    if (closed_) return false;
    pollfd waiting{fd_, POLLIN, 0};
    // A time-out returns false but leaves closed_ unset, which is how WaitForClose tells a silent
    // server from one that hung up.
    if (::poll(&waiting, 1, timeoutMs) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    pending_.append(chunk, n);
    return true;
}

QByteArray RawHttp::ReadResponse(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype headerEnd;
    while ((headerEnd = pending_.indexOf("\r\n\r\n")) < 0) {
        if (!ReadMore(int(deadline.remainingTime()))) {
            QByteArray partial = pending_;
            pending_.clear();
            return partial;
        }
    }
    // The header keeps its blank line, so the pattern below also matches when Content-Length is
    // the last field. For an 80-byte header and a length of 5, 85 bytes are taken, or 83 if no
    // more came; without the field the body counts as empty.
    const QByteArray header = pending_.left(headerEnd + 4);
    static const QRegularExpression lengthField(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"));
    const QRegularExpressionMatch match = lengthField.match(QString::fromLatin1(header));
    const qsizetype bodyLength = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    while (pending_.size() < header.size() + bodyLength && ReadMore(int(deadline.remainingTime()))) {
    }
    const qsizetype take = qMin(pending_.size(), header.size() + bodyLength);
    const QByteArray response = pending_.left(take);
    pending_.remove(0, take);
    return response;
}

QByteArray RawHttp::ReadUntilClosed(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!closed_ && !deadline.hasExpired()) ReadMore(int(deadline.remainingTime()));
    QByteArray all = pending_;
    pending_.clear();
    return all;
}

int RawHttp::Unread() const {
    int queued = 0;
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &queued) == 0 ? queued : 0;
}

bool RawHttp::WaitForClose(int timeoutMs) {
    // Bytes that arrive during the wait are discarded.
    ReadUntilClosed(timeoutMs);
    return closed_;
}

QByteArray BasicAuthorization(const QByteArray& user, const QByteArray& password) {
    return "Authorization: Basic " + (user + ':' + password).toBase64();
}

QByteArray WithoutDate(QByteArray response) {
    static const QRegularExpression date(QStringLiteral("\r\nDate: [^\r]*\r\n"));
    return QString::fromLatin1(response).replace(date, QStringLiteral("\r\nDate: <date>\r\n")).toLatin1();
}

uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}
