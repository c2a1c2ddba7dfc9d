/*
 * Runs the built program for a test. The constructor picks a free port, hands account, folder and
 * port to the program through Configure, then starts it headless and waits for "Server Start" in
 * its output. Restart uses the same environment and port again.
 */
#include "RunningServer.h"

#include <QFile>

#include "RawHttp.h"

RunningServer::RunningServer(const QByteArray& user, const QByteArray& password)
    : user_(user), password_(password), port_(FreePort()) {
    env_.Configure(user, password, Shared(), port_);
    started_ = Start();
}

RunningServer::~RunningServer() {
    Terminate(process_);
    process_.waitForFinished(8000);
}

bool RunningServer::Start() {
    env_.Start(process_, {"--headless"});
    process_.setReadChannel(QProcess::StandardOutput);
    return WaitForOutput(process_, "Server Start");
}

bool RunningServer::Restart(int signal) {
    ::kill(pid_t(process_.processId()), signal);
    // QProcess refuses a new start while the old run has not finished.
    process_.waitForFinished(8000);
    return Start();
}

QString RunningServer::Shared(const QString& relative) const {
    return env_.Path(relative.isEmpty() ? QStringLiteral("share") : QStringLiteral("share/") + relative);
}

QByteArray RunningServer::Authorization() const {
    return BasicAuthorization(user_, password_);
}

QByteArray RunningServer::Get(const QByteArray& target, const QByteArray& extra) const {
    // Each line in `extra` must bring its own line end, as in "Range: bytes=0-4\r\n"; the last
    // "\r\n" here is the blank line that ends the header.
    return "GET " + target + " HTTP/1.1\r\n" + Authorization() + "\r\n" + extra + "\r\n";
}

QByteArray RunningServer::Exchange(const QByteArray& request) const {
    RawHttp http(port_);
    http.Send(request);
    return http.ReadUntilClosed();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
