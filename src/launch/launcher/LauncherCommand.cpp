/*
 * Turns the launcher's arguments into UTF-16 fields and hands them to one of two launch functions.
 * A bad argument does not end the parsing: it sets a refusal flag, which Run tests before it
 * launches anything.
 */
#include "launch/launcher/LauncherCommand.h"

#include <glib.h>

#include <optional>

namespace tovastart {

namespace {

std::optional<std::u16string> ToUtf16(const char* text) {
    glong units = 0;
    GError* error = nullptr;
    gunichar2* utf16 = g_utf8_to_utf16(text, -1, nullptr, &units, &error);
    if (utf16 == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::u16string result(reinterpret_cast<const char16_t*>(utf16), static_cast<std::size_t>(units));
    g_free(utf16);
    return result;
}

const char16_t* OrNull(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

LauncherCommand LauncherCommand::FromArguments(int argc, const char* const* argv) {
    LauncherCommand command;
    // Only the first two characters of the switch count: "-E", "/e" and "-Extra" all choose
    // elevated, while any other switch, or none, leaves the launch non-elevated.
    if (argc > 1) {
        const char* mode = argv[1];
        if (mode[0] == '-' || mode[0] == '/') command.elevated_ = mode[1] == 'E' || mode[1] == 'e';
    }
    std::u16string* fields[] = {&command.program_, &command.parameters_, &command.directory_};
    for (int i = 2; i < argc && i < 5; ++i) {
        auto text = ToUtf16(argv[i]);
        // The size counts UTF-16 units, so a character outside the basic plane takes two; 258
        // units pass and 259 are refused.
        if (!text || text->size() > kMaxUnits) {
            command.refused_ = true;
            continue;
        }
        *fields[i - 2] = std::move(*text);
    }
    return command;
}

int LauncherCommand::Run(LaunchFunction elevated, LaunchFunction nonElevated) const {
    if (refused_ || program_.empty()) return 0;
    LaunchFunction launch = elevated_ ? elevated : nonElevated;
    return launch(program_.c_str(), OrNull(parameters_), OrNull(directory_), nullptr);
}

}  // namespace tovastart
