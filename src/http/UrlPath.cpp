#include "http/UrlPath.h"

#include <climits>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes `path`; nothing when an escape is malformed or a zero byte appears.
std::optional<std::string> PercentDecode(std::string_view path) {
    std::string decoded;
    decoded.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            const int high = i + 1 < path.size() ? HexValue(path[i + 1]) : -1;
            const int low = i + 2 < path.size() ? HexValue(path[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            c = char(high << 4 | low);
            i += 2;
        }
        if (c == '\0') return std::nullopt;
        decoded.push_back(c);
    }
    return decoded;
}

// True when one of the "/"-separated segments is "..": joined to the shared folder it would climb out.
bool HasParentSegment(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string DecodeUrlPath(std::string_view target) {
    if (!target.starts_with('/')) return {};  // joined without a separator it would reach beside the folder
    std::optional<std::string> path = PercentDecode(target.substr(0, target.find('?')));
    if (!path || path->size() >= PATH_MAX) return {};
    return std::move(*path);
}

std::optional<std::string> MapRequestTarget(std::string_view sharedFolder, std::string_view target) {
    const std::string path = DecodeUrlPath(target);
    if (path.empty() || HasParentSegment(path)) return std::nullopt;
    if (sharedFolder.size() + path.size() >= PATH_MAX) return std::nullopt;
    std::string local(sharedFolder);
    local.append(path);
    return local;
}
