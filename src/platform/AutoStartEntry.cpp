/*
 * Manages the desktop entry that makes a session start the program. Only the path is kept in
 * memory: each query reads the file again through the desktop entry helpers, so changes made by
 * the desktop's own settings are seen at once. Write adds two layers of escaping to the program
 * path, and the reader takes off the outer one.
 */
#include "platform/AutoStartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/DesktopEntryFile.h"

namespace {

// Quotes one argument for an Exec= line: inside double quotes, `"`, "`", "$" and "\" take a backslash.
QString QuoteExecArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

}  // namespace

AutoStartEntry::AutoStartEntry()
    : AutoStartEntry(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/autostart/vellumport-server.desktop")) {}

AutoStartEntry::AutoStartEntry(QString filePath) : path_(std::move(filePath)) {}

QString AutoStartEntry::Command() const {
    return ReadDesktopEntryExec(path_);
}

bool AutoStartEntry::IsEnabled() const {
    // A missing key reads as empty and so matches neither value: an entry with a command but
    // without these two keys counts as enabled.
    const auto is = [this](const char* key, const char* value) {
        return ReadDesktopEntryValue(path_, QLatin1String(key))
                   .compare(QLatin1String(value), Qt::CaseInsensitive) == 0;
    };
    return !Command().isEmpty() && !is("Hidden", "true") && !is("X-GNOME-Autostart-enabled", "false");
}

bool AutoStartEntry::Write(const QString& programPath, const QString& argument) {
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
    // Inside a quoted Exec argument a backslash is written twice: once for the quoting, once for
    // the string escapes of the file format.
    QString exec = QuoteExecArgument(programPath);
    // This must follow the quoting, so that the backslashes added there are doubled too: /opt/a$b
    // is quoted as "/opt/a\$b" and written as "/opt/a\\$b".
    exec.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // The two-argument arg() fills both places in one pass, so a "%2" inside the path is not taken
    // for a placeholder.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vellumport Server\n"
                             "Exec=%1 %2\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec, argument);
    // QSaveFile writes to a temporary file and puts it in place on commit. A failed write makes
    // commit return false and leaves the earlier entry as it was.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool AutoStartEntry::Remove() {
    return !QFile::exists(path_) || QFile::remove(path_);
}
