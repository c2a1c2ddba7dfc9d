#pragma once

#include <QString>

// The value of `key` in a desktop entry file's "[Desktop Entry]" group, with the string escapes of the
// format ("\s", "\n", "\t", "\r", "\\") undone; empty when the file or the key is missing.
QString ReadDesktopEntryValue(const QString& path, const QString& key);

// The "Exec=" value.
inline QString ReadDesktopEntryExec(const QString& path) { return ReadDesktopEntryValue(path, QStringLiteral("Exec")); }
