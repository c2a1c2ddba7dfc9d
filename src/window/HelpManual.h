#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The Help command: opens the user manual, a PDF file kept with the program, in the desktop's PDF
// reader.
class HelpManual {
public:
    enum class Result { Opened, NoReader, NoManual, StartFailed };

    // What the desktop provides; tests put their own in.
    struct Desktop {
        // The registered reader's command line: nothing when no reader is registered at all, empty
        // when one is registered without a usable command.
        std::function<std::optional<QString>()> readerCommand;
        std::function<bool(const QString& program, const QStringList& arguments, const QString& folder)>
            start;
    };
    static Desktop SystemDesktop();

    // `folders` (each with its trailing "/") are searched in order for the manual.
    HelpManual(QStringList folders, Desktop desktop);

    // Where the program's manual is: beside the program, else in the installed documentation folder.
    static QStringList DefaultFolders();
    // The reader's program from a registered command line: the command cut at the first blank
    // after the program, so the document placeholder and the other arguments are dropped. The
    // program ends at a closing quote, past ".exe", or not before its fourth character.
    static QString ReaderFromCommand(const QString& command);
    // The first "*.pdf" in `folder` in the order the file system lists them; empty when none.
    static QString FindManual(const QString& folder);

    // Starts the reader with the manual's file name, in the manual's folder; without a usable reader
    // command the desktop's association opens it.
    Result Open() const;

private:
    QStringList folders_;
    Desktop desktop_;
};
