/*
 * Takes a descriptor from OpenOwnFileForAppend and hands it to a QFile, which then owns it and
 * closes it; Append writes through that QFile and returns false until Open has succeeded.
 */
#include "app/AccessLogFile.h"

#include <unistd.h>

#include "platform/OwnFileAppend.h"

bool AccessLogFile::Open(const QString& path) {
    std::string reason;
    const int fd = OpenOwnFileForAppend(QFile::encodeName(path).toStdString(), reason);
    if (fd < 0) {
        error_ =
            QStringLiteral("%1: cannot open the access log: %2").arg(path, QString::fromLocal8Bit(reason));
        return false;
    }
    // Until this open succeeds the descriptor still belongs to this function, so the failure path
    // closes it.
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
