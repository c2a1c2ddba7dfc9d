#pragma once

#include <QString>

// The "Exec=" value of a desktop entry file's "[Desktop Entry]" group, with the string escapes of the
// format ("\s", "\n", "\t", "\r", "\\") undone; empty when the file or the key is missing.
QString ReadDesktopEntryExec(const QString& path);
