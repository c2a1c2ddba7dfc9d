#include "window/HelpManual.h"

#include <QDir>
#include <QFileInfo>

#include "common/DebugLog.h"
#include "platform/PdfViewer.h"
#include "platform/ProgramPaths.h"

namespace {

constexpr qsizetype kShortestProgram = 3;

QString WithoutQuotes(const QString& program) {
    if (program.size() >= 2 && program.startsWith(QLatin1Char('"')) && program.endsWith(QLatin1Char('"')))
        return program.mid(1, program.size() - 2);
    return program;
}

}  // namespace

HelpManual::HelpManual(QStringList folders, Desktop desktop)
    : folders_(std::move(folders)), desktop_(std::move(desktop)) {}

HelpManual::Desktop HelpManual::SystemDesktop() {
    return Desktop{PdfReaderCommand, StartDetachedProgram};
}

QStringList HelpManual::DefaultFolders() {
    const QString programFolder = ProgramFolder();
    return {programFolder, QDir::cleanPath(programFolder + QStringLiteral("../share/doc/vellumport-server")) +
                               QLatin1Char('/')};
}

QString HelpManual::ReaderFromCommand(const QString& command) {
    // Paths here are case-sensitive, so the command keeps its letter case.
    qsizetype from = kShortestProgram;
    if (command.startsWith(QLatin1Char('"'))) {
        const qsizetype closing = command.indexOf(QLatin1Char('"'), 1);
        from = closing < 0 ? command.size() : closing + 1;
    } else if (const qsizetype exe = command.indexOf(QLatin1String(".exe"), 0, Qt::CaseInsensitive);
               exe >= 0) {
        from = exe + 4;
    }
    const qsizetype blank = command.indexOf(QLatin1Char(' '), from);
    return blank < 0 ? command : command.left(blank);
}

QString HelpManual::FindManual(const QString& folder) {
    const QStringList found =
        QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files | QDir::Readable, QDir::Unsorted);
    return found.isEmpty() ? QString() : QDir(folder).filePath(found.first());
}

HelpManual::Result HelpManual::Open() const {
    const std::optional<QString> command = desktop_.readerCommand();
    if (!command) return Result::NoReader;
    const QString reader = WithoutQuotes(ReaderFromCommand(*command));

    QString manual;
    for (const QString& folder : folders_) {
        manual = FindManual(folder);
        if (!manual.isEmpty()) break;
    }
    if (manual.isEmpty()) return Result::NoManual;

    const QFileInfo file(manual);
    const QString program = reader.isEmpty() ? QStringLiteral("xdg-open") : reader;
    if (!desktop_.start(program, {file.fileName()}, file.absolutePath())) {
        if (DebugOn(kDebugTraces)) DebugPrint("ShellExecute: %d\n", 0);
        return Result::StartFailed;
    }
    return Result::Opened;
}
