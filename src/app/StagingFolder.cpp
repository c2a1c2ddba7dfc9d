#include "app/StagingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

QString StagingFolderPath(const QString& sharedFolder) {
    return sharedFolder + QStringLiteral("/.tmp");
}

void CleanStagingFolder(const QString& sharedFolder) {
    if (sharedFolder.isEmpty()) return;
    const QByteArray folder = QFile::encodeName(StagingFolderPath(sharedFolder));
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return;
    if (DIR* dir = ::fdopendir(folderFd)) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(info.st_mode)) ::unlinkat(folderFd, entry->d_name, 0);
        }
        ::closedir(dir);
    } else {
        ::close(folderFd);
    }
    ::rmdir(folder.constData());
}
