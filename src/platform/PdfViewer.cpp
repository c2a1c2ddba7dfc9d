#include "platform/PdfViewer.h"

#include <QFile>
#include <QProcess>
#include <QTextStream>

#include "platform/DefaultApplication.h"
#include "platform/DesktopEntryFile.h"

namespace {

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
    const std::optional<QString> desktopId = DefaultApplicationId(QStringLiteral("application/pdf"));
    if (!desktopId || desktopId->isEmpty()) return std::nullopt;
    return DesktopEntryCommand(*desktopId);
}

bool StartDetachedProgram(const QString& program, const QStringList& arguments,
                          const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    return process.startDetached();
}
