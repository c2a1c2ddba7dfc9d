#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovahook {

// What a caller asks to start: the program as given, its arguments split from the parameters text with
// the shell's quoting rules, and the working directory (empty: the caller's own).
class LaunchRequest {
public:
    // Nothing when a text is not well-formed UTF-16, the program is empty, or the parameters text does
    // not split (an unclosed quote, a trailing backslash).
    static std::optional<LaunchRequest> FromTexts(const char16_t* file, const char16_t* parameters,
                                                  const char16_t* directory);

    const std::string& File() const { return file_; }
    const std::string& Directory() const { return directory_; }
    // The argument vector: the program as given, then the split parameters.
    const std::vector<std::string>& Arguments() const { return arguments_; }

private:
    std::string file_;
    std::string directory_;
    std::vector<std::string> arguments_;
};

}  // namespace tovahook
