/*
 * Resolves the kernel's link to the running executable and cuts the folder from it; an empty path
 * gives an empty folder, since -1 + 1 keeps zero characters.
 */
#include "platform/ProgramPaths.h"

#include <QFileInfo>

QString ProgramPath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString ProgramFolder() {
    const QString path = ProgramPath();
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}
