/*
 * Gathers facts about the user and machine from the account database, the environment, Qt's
 * standard paths and /proc, with a fallback where a source gives nothing. Identity is judged by
 * the effective user id throughout, so the login name, the port limit and the folder ownership
 * check all speak of the same account.
 */
#include "platform/UserInfo.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QStandardPaths>

QString LoginName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    const QString fromEnv = qEnvironmentVariable("USER");
    return fromEnv.isEmpty() ? QStringLiteral("user") : fromEnv;
}

QString HomeFolder() {
    return QDir::homePath();
}

QString ComputerName() {
    const QString host = QHostInfo::localHostName();
    return host.section(QLatin1Char('.'), 0, 0);
}

QString DocumentsParent() {
    // xdg-user-dirs names the home folder itself when the documents folder has gone; its parent would
    // then be the folder that holds every user's home.
    const QString documents =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (documents.isEmpty() || documents == QDir::cleanPath(HomeFolder()) || !QFileInfo(documents).isDir())
        return HomeFolder();
    const int cut = documents.lastIndexOf(QLatin1Char('/'));
    // "/home/u/Documents" is cut at 7 to "/home/u"; for "/Documents" the cut is 0, and the root is
    // returned instead of an empty string.
    return cut <= 0 ? QStringLiteral("/") : documents.left(cut);
}

int FirstUnprivilegedPort() {
    if (geteuid() == 0) return 0;
    QFile limit(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    bool ok = false;
    const int port = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt(&ok) : 0;
    // ok stays false when the file cannot be opened or holds no number, which selects the usual
    // limit of 1024.
    return ok ? port : 1024;
}

namespace {

// The owner of `path`, or of the nearest existing folder above it.
std::optional<uid_t> NearestOwner(const QString& path) {
    // An absolute, cleaned path has no ".." or trailing slash, so each cut below climbs exactly
    // one folder.
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    for (;;) {
        struct stat info {};
        // Any failure, not just a missing entry, moves the search up; stat follows links, so the
        // owner is that of the link's target.
        if (::stat(QFile::encodeName(at).constData(), &info) == 0) return info.st_uid;
        const int cut = at.lastIndexOf(QLatin1Char('/'));
        if (cut < 0 || at == QLatin1String("/")) return std::nullopt;
        at = cut == 0 ? QStringLiteral("/") : at.left(cut);
    }
}

}  // namespace

// The first mismatch in list order is reported, and unset variables or folders without a known
// owner are passed over.
std::optional<ForeignFolder> ForeignUserFolder() {
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = qEnvironmentVariable(name);
        if (path.isEmpty()) continue;
        const std::optional<uid_t> owner = NearestOwner(path);
        if (!owner || *owner == ::geteuid()) continue;
        const passwd* pw = getpwuid(*owner);
        return ForeignFolder{
            path, *owner, pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(*owner)};
    }
    return std::nullopt;
}
