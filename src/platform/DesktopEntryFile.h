#pragma once

#include <QString>
#include <QStringList>

// The value of `key` in a desktop entry file's "[Desktop Entry]" group, with the string escapes of the
// format ("\s", "\n", "\t", "\r", "\\") undone; empty when the file or the key is missing.
QString ReadDesktopEntryValue(const QString& path, const QString& key);

// The command line an "Exec=" value asks for, opening `file`: split into arguments by the format's
// quoting rules, with the file in place of the first %f, %F, %u or %U (appended when there is none), "%%"
// as "%", and the other field codes dropped. Empty when `exec` holds no program.
QStringList ExpandDesktopExec(const QString& exec, const QString& file);

// The "Exec=" value.
inline QString ReadDesktopEntryExec(const QString& path) {
    return ReadDesktopEntryValue(path, QStringLiteral("Exec"));
}
