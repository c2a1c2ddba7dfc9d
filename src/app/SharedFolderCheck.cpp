/*
 * Tests the folder with one system call after another and returns at the first obstacle, so an
 * empty result means that no step failed.
 */
#include "app/SharedFolderCheck.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cstring>

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString PrepareSharedFolderFor(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        // Only a missing path goes on to mkdir. If the parent is missing as well, mkdir fails and
        // its reason is returned.
        if (errno != ENOENT) return QStringLiteral("cannot use folder: ") + SystemReason(errno);
        if (::mkdir(path.constData(), 0777) != 0)
            return QStringLiteral("cannot create folder: ") + SystemReason(errno);
        return QString();
    }
    if (!S_ISDIR(status.st_mode)) return QStringLiteral("is not a folder");
    // Listing needs read and search, uploads need write.
    if (::access(path.constData(), R_OK | W_OK | X_OK) != 0)
        return QStringLiteral("the folder is not readable and writable: ") + SystemReason(errno);
    return QString();
}
