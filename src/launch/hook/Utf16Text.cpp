/*
 * Measures zero-terminated UTF-16 text and converts it to UTF-8 through GLib.
 */
#include "launch/hook/Utf16Text.h"

#include <glib.h>

namespace tovahook {

// The limit is tested before the unit is read, so a buffer of exactly limit units needs no
// terminator.
std::size_t BoundedLength(const char16_t* text, std::size_t limit) {
    std::size_t length = 0;
    if (text == nullptr) return 0;
    while (length < limit && text[length] != u'\0') ++length;
    return length;
}

std::optional<std::string> ToUtf8(const char16_t* text) {
    if (text == nullptr) return std::string();
    static_assert(sizeof(gunichar2) == sizeof(char16_t));
    GError* error = nullptr;
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, nullptr, &error);
    if (utf8 == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string result(utf8);
    g_free(utf8);
    return result;
}

}  // namespace tovahook
