/*
 * Finds the command of the user's default PDF reader and starts programs that outlive the caller.
 * xdg-mime names a desktop entry, which is then searched for in the XDG application folders. The
 * Exec value comes back with quoting and field codes still in it, so it has to be expanded before
 * it can be run. No value means that no default could be determined; an empty one means that the
 * named entry gave no command.
 */
#include "platform/PdfViewer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include "platform/DesktopEntryFile.h"

namespace {

constexpr int kQueryTimeoutMs = 5000;

QStringList ApplicationFolders() {
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) dataHome = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
    // The user's own folder comes first, so an entry there hides a system entry of the same name.
    folders << dataHome;
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    folders << dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString& folder : folders) folder += QStringLiteral("/applications/");
    return folders;
}

}  // namespace

QString DesktopEntryCommand(const QString& desktopId) {
    // A slash in the id could lead out of the application folders.
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/'))) return {};
    // "vendor-reader.desktop" may also live as "vendor/reader.desktop".
    QStringList names{desktopId};
    // Every dash is replaced at once: a-b-c.desktop is also tried as a/b/c.desktop, but not as
    // a/b-c.desktop.
    if (desktopId.contains(QLatin1Char('-')))
        names << QString(desktopId).replace(QLatin1Char('-'), QLatin1Char('/'));
    // The first file that exists ends the search, even when it has no Exec value.
    for (const QString& folder : ApplicationFolders())
        for (const QString& name : names)
            if (QFile::exists(folder + name)) return ReadDesktopEntryExec(folder + name);
    return {};
}

std::optional<QString> PdfReaderCommand() {
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) return std::nullopt;
    QProcess query;
    query.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/pdf")});
    // The wait also fails when the process could not start. After a timeout the second wait
    // collects the killed process before its QProcess is destroyed.
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished();
        return std::nullopt;
    }
    const QString desktopId = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    if (desktopId.isEmpty()) return std::nullopt;
    return DesktopEntryCommand(desktopId);
}

bool StartDetachedProgram(const QString& program, const QStringList& arguments,
                          const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    return process.startDetached();
}
