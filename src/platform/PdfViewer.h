#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The desktop's reader for PDF documents: the default application that xdg-mime names for
// "application/pdf", and the command line of its desktop entry.

// Nothing when no reader is registered (or xdg-mime is missing); otherwise the "Exec" line of the
// reader's desktop entry, empty when the entry or its command cannot be found.
std::optional<QString> PdfReaderCommand();

// The "Exec" value of the desktop entry `desktopId` ("org.example.Reader.desktop"), looked up in the
// "applications" folders of XDG_DATA_HOME and XDG_DATA_DIRS; empty when not found.
QString DesktopEntryCommand(const QString& desktopId);

// Starts `program` detached in `workingFolder`. False when it could not be started.
bool StartDetachedProgram(const QString& program, const QStringList& arguments, const QString& workingFolder);
