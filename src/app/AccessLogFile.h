#pragma once

#include <QFile>
#include <QString>
#include <string>

// The access log a headless server writes for other tools: one common-log-format line per request,
// appended to a file and flushed line by line so a reader following it sees every request at once.
class AccessLogFile {
public:
    // Opens `path` for appending, creating it (readable by its owner only: it names the account);
    // false with ErrorText() set when it cannot be opened or is not this user's own file.
    bool Open(const QString& path);
    QString ErrorText() const { return error_; }
    // Appends one line; false when it could not be written.
    bool Append(const std::string& line);

private:
    QFile file_;
    QString error_;
};
