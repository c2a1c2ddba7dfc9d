#include "platform/UserInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QHostInfo>
#include <QStandardPaths>

QString LoginName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    const QString fromEnv = qEnvironmentVariable("USER");
    return fromEnv.isEmpty() ? QStringLiteral("user") : fromEnv;
}

QString HomeFolder() { return QDir::homePath(); }

QString ComputerName() {
    const QString host = QHostInfo::localHostName();
    return host.section(QLatin1Char('.'), 0, 0);
}

QString DocumentsParent() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) return HomeFolder();
    while (documents.size() > 1 && documents.endsWith(QLatin1Char('/'))) documents.chop(1);
    const int cut = documents.lastIndexOf(QLatin1Char('/'));
    return cut <= 0 ? QStringLiteral("/") : documents.left(cut);
}
