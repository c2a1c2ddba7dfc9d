// Request targets of any shape must map below the shared folder or be refused.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/ContentTypes.h"
#include "http/UrlPath.h"

namespace {

constexpr std::string_view kShared = "/srv/share";

void Check(bool condition) {
    if (!condition) std::abort();
}

bool HasParentSegment(std::string_view path) {
    // Slashes added at both ends let one search find the segment wherever it stands: "/a/.."
    // becomes "//a/../" and matches, while "/a..b" becomes "//a..b/" and does not.
    const std::string wrapped = "/" + std::string(path) + "/";
    return wrapped.find("/../") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const std::string decoded = DecodeUrlPath(target);
    Check(decoded.empty() || (target.starts_with('/') && decoded.starts_with('/')));
    // PATH_MAX counts the terminating null, so a usable path has to be strictly shorter.
    Check(decoded.find('\0') == std::string::npos && decoded.size() < PATH_MAX);

    const auto local = MapRequestTarget(kShared, target);
    if (!local) return 0;
    // A mapped path has to be the folder plus the decoded text, byte for byte; a refused target
    // has already returned above.
    Check(!decoded.empty() && *local == std::string(kShared) + decoded);
    Check(!HasParentSegment(decoded) && local->size() < PATH_MAX);
    Check(!GetContentType(*local).empty());
    return 0;
}
