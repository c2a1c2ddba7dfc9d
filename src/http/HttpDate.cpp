/*
 * Writes the HTTP date text and compares two such texts; a match needs the same second to give the
 * same text each time, so a changed layout stops matching dates that phones already hold.
 */
#include "http/HttpDate.h"

#include <cstdio>

namespace {

// Indexed by tm_wday, where 0 is Sunday, so the order matters.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::string FormatHttpDate(std::time_t time) {
    std::tm parts{};
    if (gmtime_r(&time, &parts) == nullptr) return {};
    char text[64];
    // The year is widened before 1900 is added, as the sum could overflow an int.
    const int length =
        std::snprintf(text, sizeof text, "%s, %02d %s %lld %02d:%02d:%02d GMT", kDayNames[parts.tm_wday],
                      parts.tm_mday, kMonthNames[parts.tm_mon], (long long)parts.tm_year + 1900,
                      parts.tm_hour, parts.tm_min, parts.tm_sec);
    return std::string(text, size_t(length));
}

bool IsNotModified(std::string_view lastModified, std::string_view ifModifiedSince) {
    if (lastModified.empty() || lastModified.size() != ifModifiedSince.size()) return false;
    for (size_t i = 0; i < lastModified.size(); ++i) {
        if (LowerAscii(lastModified[i]) != LowerAscii(ifModifiedSince[i])) return false;
    }
    return true;
}
