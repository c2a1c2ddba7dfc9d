#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A private X server (Xvfb) for tests of the program's window; it picks a free display number itself
// and listens only on its local socket, which programs in other network namespaces reach as well.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    static bool Available();

    // False with the reason in Error() when the server did not come up.
    bool Start();
    QString Error() const { return error_; }
    // The display's name, such as ":3".
    QString Display() const { return display_; }

    // Runs an X client (xdotool, xprop, ...) on this display to its end: its standard output, empty
    // when it failed or took longer than five seconds.
    QByteArray Run(const QString& program, const QStringList& arguments) const;
    // The first visible top-level window whose name is exactly `title`, waited for up to `timeoutMs`;
    // empty when none came.
    QByteArray WaitForWindow(const QString& title, int timeoutMs) const;

private:
    QProcess xvfb_;
    QString display_;
    QString error_;
};
