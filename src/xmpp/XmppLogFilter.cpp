#include "xmpp/XmppLogFilter.h"

namespace {

constexpr std::string_view kMask = "***";

// Masks the text content of every element named `name` (its attributes stay readable).
std::string MaskElement(std::string text, std::string_view name) {
    const std::string open = "<" + std::string(name);
    const std::string close = "</" + std::string(name) + ">";
    size_t from = 0;
    while ((from = text.find(open, from)) != std::string::npos) {
        const size_t after = from + open.size();
        // "<authzid" or "<responseX" are other elements.
        if (after < text.size() && text[after] != ' ' && text[after] != '>' && text[after] != '/') {
            from = after;
            continue;
        }
        const size_t tagEnd = text.find('>', after);
        if (tagEnd == std::string::npos) {
            // The element is cut off: mask the rest rather than guess.
            text.replace(after, std::string::npos, kMask);
            break;
        }
        if (text[tagEnd - 1] == '/') {
            from = tagEnd;
            continue;
        }
        const size_t closeAt = text.find(close, tagEnd);
        const size_t contentEnd = closeAt == std::string::npos ? text.size() : closeAt;
        text.replace(tagEnd + 1, contentEnd - tagEnd - 1, kMask);
        from = tagEnd + 1 + kMask.size();
    }
    return text;
}

}  // namespace

std::string RedactXmppLog(std::string_view text, std::string_view password) {
    std::string result = MaskElement(MaskElement(std::string(text), "auth"), "response");
    if (password.empty()) return result;
    size_t at = 0;
    while ((at = result.find(password, at)) != std::string::npos) {
        result.replace(at, password.size(), kMask);
        at += kMask.size();
    }
    return result;
}
