#include "AutoStartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

// Undoes the general escapes of a desktop-entry string value.
QString UnescapeValue(const QString& value) {
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s')) out += QLatin1Char(' ');
        else if (next == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (next == QLatin1Char('t')) out += QLatin1Char('\t');
        else if (next == QLatin1Char('r')) out += QLatin1Char('\r');
        else out += next;
    }
    return out;
}

}  // namespace

AutoStartEntry::AutoStartEntry()
    : AutoStartEntry(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/autostart/vellumport-server.desktop")) {}

AutoStartEntry::AutoStartEntry(QString filePath) : path_(std::move(filePath)) {}

QString AutoStartEntry::Command() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.startsWith(QLatin1String("Exec="))) {
            return UnescapeValue(line.mid(5).trimmed());
        }
    }
    return {};
}

bool AutoStartEntry::Write(const QString& programPath, const QString& argument) {
    if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
    // Inside a quoted Exec argument a backslash is written twice: once for the quoting, once for
    // the string escapes of the file format.
    QString exec = QuoteExecArgument(programPath);
    exec.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vellumport Server\n"
                             "Exec=%1 %2\n"
                             "Terminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(exec, argument);
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.toUtf8());
    return file.commit();
}

bool AutoStartEntry::Remove() { return !QFile::exists(path_) || QFile::remove(path_); }
