#include "launch/hook/LaunchRequest.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "launch/hook/Utf16Text.h"

namespace tovahook {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Appends the text of the quote that opens at `text[i]` to `word` and returns the index of its closing
// quote, or npos when it does not close. Inside double quotes a backslash escapes only what the shell
// lets it escape there.
size_t TakeQuoted(std::string_view text, size_t i, std::string& word) {
    const char quote = text[i];
    for (++i; i < text.size() && text[i] != quote; ++i) {
        if (quote == '"' && text[i] == '\\' && i + 1 < text.size() && std::strchr("\"\\$`\n", text[i + 1]))
            ++i;
        if (!(quote == '"' && text[i] == '\n' && text[i - 1] == '\\')) word += text[i];
    }
    return i < text.size() ? i : std::string_view::npos;
}

// Words by the shell's quoting rules, and nothing else of the shell: a "#" is a character like any other
// (a shell would take the rest of the line for a comment and drop it), and nothing is expanded. Nothing
// when a quote does not close or the text ends in a lone backslash.
std::optional<std::vector<std::string>> SplitParameters(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsBlank(c)) {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'' || c == '"') {
            i = TakeQuoted(text, i, word);
            if (i == std::string_view::npos) return std::nullopt;
        } else if (c == '\\') {
            if (++i == text.size()) return std::nullopt;
            if (text[i] != '\n') word += text[i];  // a backslash-newline joins the lines
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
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
