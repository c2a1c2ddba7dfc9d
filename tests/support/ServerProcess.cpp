/*
 * Runs the program inside folders of its own, away from the user's real settings. Environment
 * builds the variables that point there, Start applies them and launches the program, Run adds
 * input, a time limit and the collected output, and Configure is a Run with the account options.
 * The free functions watch such a process and ask it to end.
 */
#include "ServerProcess.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>

ServerEnvironment::ServerEnvironment() {
    for (const char* sub : {"config", "runtime", "tmp", "home"})
        QDir(dir_.path()).mkdir(QString::fromLatin1(sub));
    // The XDG rules require a runtime folder that only its owner can access.
    QFile::setPermissions(Path("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString ServerEnvironment::Program() {
    return QStringLiteral(VELLUMPORT_PROGRAM);
}

QString ServerEnvironment::SettingsFile() const {
    return Path("config/Korvanta/Vellumport Server.conf");
}

QProcessEnvironment ServerEnvironment::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", Path("config"));
    env.insert("XDG_RUNTIME_DIR", Path("runtime"));
    env.insert("XDG_CACHE_HOME", Path("cache"));
    env.insert("TMPDIR", Path("tmp"));
    env.insert("HOME", Path("home"));
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

ServerEnvironment::Result ServerEnvironment::Run(const QStringList& arguments, const QByteArray& input,
                                                 int timeoutMs) const {
    QProcess process;
    Start(process, arguments);
    process.write(input);
    // Sends end of file, without which a program reading its input to the end would wait until the
    // time-out.
    process.closeWriteChannel();
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void ServerEnvironment::Start(QProcess& process, const QStringList& arguments,
                              const QStringList& wrapper) const {
    process.setProcessEnvironment(Environment());
    process.setWorkingDirectory(Root());
    // A wrapper of {"ip", "netns", "exec", "pc"} runs "ip netns exec pc", followed by the program
    // and its arguments.
    if (wrapper.isEmpty())
        process.start(Program(), arguments);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{Program()} + arguments);
    process.waitForStarted();
}

void ServerEnvironment::Configure(const QString& user, const QString& password, const QString& folder,
                                  int port) const {
    // The password goes through standard input and so stays out of the process list.
    Run({"--user", user, "--password-stdin", "--folder", folder, "--port", QString::number(port)},
        password.toUtf8());
}

bool WaitForOutput(QProcess& process, const QByteArray& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // peek leaves the output in place for later reads. The text is looked for before the state, so
    // a program that printed it and ended still counts.
    while (!process.peek(1 << 20).contains(text)) {
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return false;
        // Waits in slices of 1 to 200 ms, so the deadline and the process state are looked at
        // regularly.
        process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
    }
    return true;
}

void Terminate(QProcess& process) {
    const qint64 pid = process.processId();
    // The process id is 0 when nothing runs, and kill with 0 would signal the test's own process
    // group.
    if (pid > 0) ::kill(pid_t(pid), SIGTERM);
}
