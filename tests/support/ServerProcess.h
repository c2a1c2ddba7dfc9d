#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The built program run in a private environment: its own settings, runtime and temporary folders,
// so tests never touch the user's configuration and can run side by side.
class ServerEnvironment {
public:
    ServerEnvironment();

    QString Root() const { return dir_.path(); }
    QString Path(const QString& relative) const { return dir_.filePath(relative); }
    QString SettingsFile() const;
    QProcessEnvironment Environment() const;
    static QString Program();

    struct Result {
        int exitCode = -1;
        QByteArray out, err;
    };
    // Runs the program to its end with `input` on standard input.
    Result Run(const QStringList& arguments, const QByteArray& input = {}, int timeoutMs = 20000) const;
    // Starts the program and leaves it running; `wrapper` runs it (for example in a network namespace).
    void Start(QProcess& process, const QStringList& arguments, const QStringList& wrapper = {}) const;
    // Stores an account, folder and port the way a user would.
    void Configure(const QString& user, const QString& password, const QString& folder, int port) const;

private:
    QTemporaryDir dir_;
};

// Waits until the process has written `text` to standard output (or ends, or time runs out).
bool WaitForOutput(QProcess& process, const QByteArray& text, int timeoutMs = 10000);

// Sends SIGTERM to the process, if it runs (never to a process group).
void Terminate(QProcess& process);
