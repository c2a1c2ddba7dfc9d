#include "http/RequestOrigin.h"

#include <algorithm>
#include <cctype>
#include <string>

bool IsForeignOrigin(const RequestState& request) {
    if (!request.originGiven) return false;
    // Without a host the request names no origin of its own; "null" (a sandboxed or opaque page) is
    // never this server's.
    if (request.host.empty()) return true;
    const std::string own = "http://" + request.host;
    const auto sameLetter = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    return !std::equal(request.origin.begin(), request.origin.end(), own.begin(), own.end(), sameLetter);
}
