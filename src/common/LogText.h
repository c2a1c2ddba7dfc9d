#pragma once

#include <QString>
#include <string>
#include <string_view>

// Makes text from the network safe to log: it can neither start a forged log line nor drive the
// terminal. The C0 controls and DEL become "\n", "\r", "\t" or "\xNN"; the C1 controls (U+0080 to
// U+009F) become "\u0080" to "\u009f"; a byte that is not part of well-formed UTF-8 becomes "\xNN".
// Everything else, backslashes included, is copied unchanged, so escaping twice changes nothing more.
std::string EscapeControls(std::string_view text);
QString EscapeControls(const QString& text);
