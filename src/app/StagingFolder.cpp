#include "app/StagingFolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <string>
#include <string_view>

namespace {

constexpr std::time_t kAbandonedAfterSeconds = 24 * 60 * 60;

// A staging file without the record of its parts is a whole file whose upload broke off: the phone sends
// it again from the start, so nothing of it can be used.
bool IsBrokenWholeUpload(int folderFd, const char* name) {
    const std::string_view text(name);
    if (!text.ends_with(".part")) return false;
    const std::string record = std::string(text) + ".ranges";
    struct stat info {};
    return ::fstatat(folderFd, record.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

}  // namespace

QString StagingFolderPath(const QString& sharedFolder) {
    return sharedFolder + QStringLiteral("/.tmp");
}

void CleanStagingFolder(const QString& sharedFolder, std::time_t now) {
    if (sharedFolder.isEmpty()) return;
    const QByteArray folder = QFile::encodeName(StagingFolderPath(sharedFolder));
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return;
    if (DIR* dir = ::fdopendir(folderFd)) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) continue;
            if (now - info.st_mtim.tv_sec > kAbandonedAfterSeconds ||
                IsBrokenWholeUpload(folderFd, entry->d_name))
                ::unlinkat(folderFd, entry->d_name, 0);
        }
        ::closedir(dir);
    } else {
        ::close(folderFd);
    }
    ::rmdir(folder.constData());
}
