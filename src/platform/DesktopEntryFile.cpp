/*
 * Reads values from desktop entry files and turns Exec values into argument lists. The two layers
 * of escaping come off in order: reading a value undoes the string escapes, then splitting undoes
 * the quoting. Field codes are expanded only after the split, so a file name with blanks or quotes
 * stays one argument.
 */
#include "platform/DesktopEntryFile.h"

#include <QFile>
#include <QTextStream>

namespace {

// Desktop entries undo "\s", "\n", "\t", "\r" and "\\" in their values.
QString UnescapeValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Stepping over the escaped character keeps it from starting another escape: \\n gives a
        // backslash and an n, not a line feed. An unknown escape loses just its backslash.
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else
            out += next;
    }
    return out;
}

// Splits an Exec value at blanks outside double quotes; inside them a backslash takes the next
// character as it is.
QStringList SplitExecArguments(const QString& exec) {
    QStringList arguments;
    QString current;
    // inArgument is kept apart from the text so that "" counts as an argument although it is
    // empty, while a run of blanks adds none.
    bool inArgument = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) arguments << current;
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                current += c;
        }
    }
    // The last argument has no blank after it to end it; one whose closing quote is missing is
    // taken as well.
    if (inArgument) arguments << current;
    return arguments;
}

// One argument with its field codes expanded; `fileUsed` records that the file has taken its place.
QString ExpandFieldCodes(const QString& argument, const QString& file, bool& fileUsed) {
    static const QString kFileCodes = QStringLiteral("fFuU");
    QString out;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument[i] != QLatin1Char('%') || i + 1 == argument.size()) {
            out += argument[i];
            continue;
        }
        // With /tmp/a.pdf as the file, --open=%f becomes --open=/tmp/a.pdf. A second file code, or
        // a code such as %i, matches no branch and leaves nothing behind.
        const QChar code = argument[++i];
        if (code == QLatin1Char('%')) {
            out += code;
        } else if (kFileCodes.contains(code) && !fileUsed) {
            out += file;
            fileUsed = true;
        }
    }
    return out;
}

}  // namespace

QStringList ExpandDesktopExec(const QString& exec, const QString& file) {
    QStringList command;
    // Shared by all arguments, so the file is inserted for one code in the whole command, not one
    // per argument.
    bool fileUsed = false;
    for (const QString& argument : SplitExecArguments(exec)) {
        const QString expanded = ExpandFieldCodes(argument, file, fileUsed);
        // An argument that was nothing but a field code is gone, not an empty argument.
        if (!expanded.isEmpty() || !argument.startsWith(QLatin1Char('%'))) command << expanded;
    }
    // This has to come before the file is appended, or an empty Exec value would give the file
    // itself as the program.
    if (command.isEmpty()) return {};
    if (!fileUsed) command << file;
    return command;
}

QString ReadDesktopEntryValue(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&file);
    bool inMainGroup = false;
    // Keys in other groups, such as desktop actions, are passed over, and the first match wins.
    // Only blanks may stand between key and "=", so a search for Name does not stop at
    // "Name[de]=".
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(key) &&
                 line.mid(key.size()).trimmed().startsWith(QLatin1Char('=')))
            return UnescapeValue(line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed());
    }
    return {};
}
