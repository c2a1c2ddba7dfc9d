#pragma once

#include <signal.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <memory>

#include "ServerProcess.h"

// The built program configured with an account and a shared folder, running headless on a free port.
class RunningServer {
public:
    RunningServer(const QByteArray& user, const QByteArray& password);
    ~RunningServer();

    bool Started() const { return started_; }
    uint16_t Port() const { return port_; }
    QProcess& Process() { return process_; }
    const ServerEnvironment& Environment() const { return env_; }
    QString Shared(const QString& relative = {}) const;

    // A GET with the account's credentials and `extra` header lines.
    QByteArray Get(const QByteArray& target, const QByteArray& extra = {}) const;
    // Sends `request` on a new connection and returns everything until the server closes it.
    QByteArray Exchange(const QByteArray& request) const;
    QByteArray Authorization() const;
    // Ends the server with `signal` (SIGKILL as a crash would, SIGTERM as a shutdown of the system), and
    // starts it again.
    bool Restart(int signal = SIGKILL);

private:
    bool Start();

    ServerEnvironment env_;
    QByteArray user_, password_;
    uint16_t port_;
    QProcess process_;
    bool started_ = false;
};

void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);
