/*
 * Finds a PDF manual in a list of folders and starts a reader on it. Open() does all the work
 * through the two functions in Desktop, and its result tells the caller which step failed.
 */
#include "window/HelpManual.h"

#include <QDir>
#include <QFileInfo>

#include "common/DebugLog.h"
#include "platform/DesktopEntryFile.h"
#include "platform/PdfViewer.h"
#include "platform/ProgramPaths.h"

HelpManual::HelpManual(QStringList folders, Desktop desktop)
    : folders_(std::move(folders)), desktop_(std::move(desktop)) {}

HelpManual::Desktop HelpManual::SystemDesktop() {
    return Desktop{PdfReaderCommand, StartDetachedProgram};
}

QStringList HelpManual::DefaultFolders() {
    const QString programFolder = ProgramFolder();
    // cleanPath() resolves the ".." and drops a trailing slash, so one is added back: "/usr/bin/"
    // leads to "/usr/share/doc/vellumport-server/".
    return {programFolder, QDir::cleanPath(programFolder + QStringLiteral("../share/doc/vellumport-server")) +
                               QLatin1Char('/')};
}

QString HelpManual::FindManual(const QString& folder) {
    const QStringList found =
        QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Readable, QDir::Unsorted);
    return found.isEmpty() ? QString() : QDir(folder).filePath(found.first());
}

HelpManual::Result HelpManual::Open() const {
    // The reader is looked up first, so NoReader is reported even when the manual is missing too.
    const std::optional<QString> command = desktop_.readerCommand();
    if (!command) return Result::NoReader;

    QString manual;
    for (const QString& folder : folders_) {
        manual = FindManual(folder);
        if (!manual.isEmpty()) break;
    }
    if (manual.isEmpty()) return Result::NoManual;

    const QFileInfo file(manual);
    QStringList reader = ExpandDesktopExec(*command, file.fileName());
    if (reader.isEmpty()) reader = QStringList{QStringLiteral("xdg-open"), file.fileName()};
    // takeFirst() leaves just the arguments in `reader`. The list is passed by reference, so the
    // program name is gone from it whichever argument is evaluated first.
    if (!desktop_.start(reader.takeFirst(), reader, file.absolutePath())) {
        if (DebugOn(kDebugTraces)) DebugPrint("ShellExecute: %d\n", 0);
        return Result::StartFailed;
    }
    return Result::Opened;
}
