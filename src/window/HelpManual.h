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
    // The first "*.pdf" in `folder` in the order the file system lists them; empty when none.
    static QString FindManual(const QString& folder);

    // Starts the reader's command with the manual's file name in place of its document placeholder, in
    // the manual's folder; the reader's own arguments stay, so wrapped readers ("flatpak run ...")
    // start too. Without a usable reader command the desktop's association opens it.
    Result Open() const;

private:
    QStringList folders_;
    Desktop desktop_;
};
