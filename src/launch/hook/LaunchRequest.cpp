#include "launch/hook/LaunchRequest.h"

#include <glib.h>

#include "launch/hook/Utf16Text.h"

namespace tovahook {

namespace {

// The shell's splitting; blank text means no arguments (the splitter calls that an error).
std::optional<std::vector<std::string>> SplitParameters(const std::string& parameters) {
    std::vector<std::string> result;
    if (parameters.find_first_not_of(" \t\n") == std::string::npos) return result;
    gint count = 0;
    gchar** argv = nullptr;
    GError* error = nullptr;
    if (!g_shell_parse_argv(parameters.c_str(), &count, &argv, &error)) {
        g_clear_error(&error);
        return std::nullopt;
    }
    for (gint i = 0; i < count; ++i) result.emplace_back(argv[i]);
    g_strfreev(argv);
    return result;
}

}  // namespace

std::optional<LaunchRequest> LaunchRequest::FromTexts(const char16_t* file, const char16_t* parameters,
                                                      const char16_t* directory) {
    auto fileText = ToUtf8(file);
    auto parametersText = ToUtf8(parameters);
    auto directoryText = ToUtf8(directory);
    if (!fileText || !parametersText || !directoryText || fileText->empty()) return std::nullopt;
    auto split = SplitParameters(*parametersText);
    if (!split) return std::nullopt;

    LaunchRequest request;
    request.file_ = std::move(*fileText);
    request.directory_ = std::move(*directoryText);
    request.arguments_.push_back(request.file_);
    request.arguments_.insert(request.arguments_.end(), split->begin(), split->end());
    return request;
}

}  // namespace tovahook
