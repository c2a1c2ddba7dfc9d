#pragma once

#include <QByteArray>
#include <cstdint>

// A plain TCP connection to the server (on 127.0.0.1 unless told), for exact bytes in both directions;
// from `source` when given (any 127.x.y.z address works on loopback), so one test can be several phones.
class RawHttp {
public:
    explicit RawHttp(uint16_t port, const char* address = "127.0.0.1", const char* source = nullptr);
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    bool IsConnected() const { return fd_ >= 0; }
    bool Send(const QByteArray& bytes);
    // One response: the header up to the blank line, then as many body bytes as Content-Length says
    // (fewer when the server closes first). Empty when nothing came within the time-out.
    QByteArray ReadResponse(int timeoutMs = 5000);
    // Everything until the server closes the connection (or the time-out).
    QByteArray ReadUntilClosed(int timeoutMs = 5000);
    // True when the server has closed the connection (reads end of stream) within the time-out.
    bool WaitForClose(int timeoutMs = 5000);
    // Bytes the server has sent that this side has not read yet.
    int Unread() const;

private:
    bool ReadMore(int timeoutMs);

    int fd_ = -1;
    QByteArray pending_;
    bool closed_ = false;
};

// "Authorization: Basic ..." for the user and password.
QByteArray BasicAuthorization(const QByteArray& user, const QByteArray& password);
// Replaces the value of the Date field, which changes every second, by "<date>".
QByteArray WithoutDate(QByteArray response);
// A TCP port on 127.0.0.1 that nothing listens on right now.
uint16_t FreePort();
