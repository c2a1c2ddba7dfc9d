#include "app/AccessLogFile.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

bool AccessLogFile::Open(const QString& path) {
    // Opened with the system's call, so the reason for a refusal is the system's own.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("%1: cannot open the access log: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!file_.open(fd, QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error_ = QStringLiteral("%1: cannot open the access log: %2").arg(path, file_.errorString());
        return false;
    }
    return true;
}

bool AccessLogFile::Append(const std::string& line) {
    if (!file_.isOpen()) return false;
    const std::string whole = line + '\n';
    return file_.write(whole.data(), qint64(whole.size())) == qint64(whole.size()) && file_.flush();
}
