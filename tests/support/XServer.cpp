/*
 * Runs Xvfb as a child process, learns from its output which display it took, and starts X tools
 * against that display. Start has to succeed first, because Run passes the stored display name on
 * in DISPLAY.
 */
#include "XServer.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include "ServerProcess.h"
#include "Waiting.h"

XServer::~XServer() {
    xvfb_.kill();
    xvfb_.waitForFinished();
}

bool XServer::Available() {
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool XServer::Start() {
    // With -displayfd 1 Xvfb writes its number and a newline to standard output once it is ready;
    // "3" becomes ":3".
    xvfb_.start(QStringLiteral("Xvfb"),
                {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    if (!WaitForOutput(xvfb_, "\n", 10000)) {
        error_ =
            QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(xvfb_.readAllStandardError());
        return false;
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(xvfb_.readAllStandardOutput().trimmed());
    return true;
}

QByteArray XServer::Run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

QByteArray XServer::WaitForWindow(const QString& title, int timeoutMs) const {
    // xdotool takes a regular expression, so the title is escaped and anchored.
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    QByteArray window;
    WaitUntil(
        [&] {
            // A failed run gives empty output, whose split still has one empty element, so first()
            // is valid and polling goes on.
            window = Run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", pattern})
                         .split('\n')
                         .first();
            return !window.isEmpty();
        },
        timeoutMs);
    return window;
}
