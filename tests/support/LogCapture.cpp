/*
 * Points the program's debug log at a file in the object's own temporary folder by writing a small
 * settings file and having LoadDebugSettings read it. Messages reads that log file back on each
 * call.
 */
#include "LogCapture.h"

#include <QFile>
#include <QStringList>

#include "common/DebugLog.h"

LogCapture::LogCapture(int level) {
    const QString ini = dir_.filePath(QStringLiteral("VellumportServer.ini"));
    QFile file(ini);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral("[Debug]\nDebugLevel=%1\nLogFile=%2\n")
                       .arg(level)
                       .arg(dir_.filePath(QStringLiteral("log.txt")))
                       .toUtf8());
    }
    // Closing flushes the buffered text, so LoadDebugSettings finds the complete file.
    file.close();
    LoadDebugSettings(ini);
}

LogCapture::~LogCapture() {
    LoadDebugSettings(QString());
}

std::string LogCapture::Messages() const {
    QFile file(dir_.filePath(QStringLiteral("log.txt")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::string messages;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A line "12.345 ready" becomes "ready"; the empty piece after the last newline has no
        // space and is dropped.
        const qsizetype space = line.indexOf(' ');  // after "<seconds>.<milliseconds>"
        if (space >= 0) messages += line.mid(space + 1).toStdString() + "\n";
    }
    return messages;
}
