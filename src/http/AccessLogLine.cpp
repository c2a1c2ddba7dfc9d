/*
 * Builds an access log line by joining separately formatted fields. The texts taken from the
 * request pass through one escaping helper, the time through a local-time formatter, and missing
 * values become "-". No state is kept between calls.
 */
#include "http/AccessLogLine.h"

#include <cstdio>
#include <ctime>

#include "common/Ipv4Text.h"

namespace {

std::string Escaped(const std::string& text, bool escapeBlank) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, since a signed char of 0x80 or above would be negative, pass the < 0x20 test
        // and get escaped; UTF-8 text goes through unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\' || (escapeBlank && c == ' ')) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// "10/Oct/2000:13:55:36 -0700" in local time, month names in English whatever the locale.
std::string LogTime(std::time_t when) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    ::localtime_r(&when, &local);
    // Minutes east of UTC: -25200 seconds gives -420, printed as "-0700". The sign is printed
    // separately because hours alone lose it: -30 / 60 is 0.
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d %c%02ld%02ld", local.tm_mday,
                  kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

}  // namespace

std::string FormatAccessLogLine(const RequestReport& report) {
    // The user field stands unquoted, so a blank inside it would split the line's fields.
    const std::string user = report.user.empty() ? "-" : Escaped(report.user, true);
    const std::string bytes = report.bodyBytes > 0 ? std::to_string(report.bodyBytes) : "-";
    return Ipv4Text(report.address) + " - " + user + " [" + LogTime(report.received) + "] \"" +
           Escaped(report.requestLine, false) + "\" " + std::to_string(report.status) + " " + bytes;
}
