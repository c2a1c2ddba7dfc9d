/*
 * Turns a program name into a path by walking a PATH-like list. AbsoluteProgram builds on
 * FindProgram and anchors a relative result, so that the path no longer depends on the working
 * directory of whoever runs it.
 */
#include "launch/hook/ProgramLookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace tovahook {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& name, const std::string& searchPath) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string::npos) return name;
    std::string::size_type start = 0;
    // With "<=" the empty entry after a trailing ":" is still visited: for "/bin:" the second
    // round starts at 5, the text's size, and looks in the current directory.
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string::npos) end = searchPath.size();
        std::string folder = searchPath.substr(start, end - start);
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> AbsoluteProgram(const std::string& name, const std::string& searchPath,
                                           const std::string& base) {
    auto found = FindProgram(name, searchPath);
    if (!found || found->front() == '/') return found;
    std::string folder = base;
    if (folder.empty() || folder.front() != '/') {
        char current[PATH_MAX];
        if (::getcwd(current, sizeof current) == nullptr) return std::nullopt;
        // In "/home", base "sub" and name "./tool" give "/home/sub/./tool".
        folder = folder.empty() ? std::string(current) : std::string(current) + "/" + folder;
    }
    return folder + "/" + *found;
}

}  // namespace tovahook
