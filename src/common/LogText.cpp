/*
 * Makes text fit for one log line by replacing control characters and malformed UTF-8 with visible
 * escapes. The QString form returns plain text at once and sends the rest through the byte form.
 */
#include "common/LogText.h"

#include <algorithm>

#include "common/Utf8Sequence.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, const char* prefix, unsigned value) {
    out += prefix;
    // High digit first: 0x1B with the prefix "\x" becomes "\x1b".
    out += kHexDigits[(value >> 4) & 0xF];
    out += kHexDigits[value & 0xF];
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8SequenceLength(text, at);
        // A length of 0 marks a malformed sequence: one byte is escaped and the scan resumes at
        // the next, so valid text after it is kept.
        if (length == 0) {
            AppendHexEscape(escaped, "\\x", byte);
            ++at;
            continue;
        }
        if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHexEscape(escaped, "\\x", byte);
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            AppendHexEscape(escaped, "\\u00",
                            static_cast<unsigned char>(text[at + 1]));  // C1: U+0080..U+009F
        } else {
            escaped.append(text.substr(at, length));
        }
        at += length;
    }
    return escaped;
}

QString EscapeControls(const QString& text) {
    // Most texts hold nothing to escape: they are handed back shared, without a conversion.
    const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t unit = c.unicode();
        // Surrogates take the longer way, because a single unit does not show whether its pair is
        // complete.
        return (unit >= 0x20 && unit < 0x7F) || (unit >= 0xA0 && !QChar::isSurrogate(unit));
    });
    if (plain) return text;
    const std::string bytes = text.toStdString();
    return QString::fromStdString(EscapeControls(std::string_view(bytes)));
}
