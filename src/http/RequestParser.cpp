#include "http/RequestParser.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "common/DebugLog.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The text after the `skip` characters found at `position`; empty when nothing follows or nothing was found.
std::string_view After(std::string_view text, size_t position, size_t skip) {
    if (position >= text.size() || skip >= text.size() - position) return {};
    return text.substr(position + skip);
}

std::string_view WithoutLeadingBlanks(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The number a C library "ato..." conversion reads: leading white space, an optional sign, then the
// leading digits; no digits give 0. Values out of [minimum, maximum] saturate.
int64_t LeadingInteger(std::string_view text, int64_t minimum, int64_t maximum) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const uint64_t limit = negative ? uint64_t(-(minimum + 1)) + 1 : uint64_t(maximum);
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) return int64_t(magnitude);
    return magnitude == limit ? minimum : -int64_t(magnitude);
}

int64_t LeadingInt32(std::string_view text) {
    return LeadingInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

int64_t LeadingInt64(std::string_view text) {
    return LeadingInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
}

bool IsDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "HTTP/" and a version number such as "1.1": the status line repeats the version, so anything else
// (a line feed, for one, would start a header line of the requester's making) is never taken.
bool IsHttpVersion(std::string_view text) {
    constexpr std::string_view kPrefix = "HTTP/";
    if (!text.starts_with(kPrefix)) return false;
    const std::string_view number = text.substr(kPrefix.size());
    const size_t dot = number.find('.');
    if (dot == std::string_view::npos) return IsDigits(number);
    return IsDigits(number.substr(0, dot)) && IsDigits(number.substr(dot + 1));
}

// Takes target and version from the request line and returns its method word. Without a second blank,
// or with a version that is not an HTTP version, neither target nor version is taken.
std::string_view ParseRequestLine(std::string_view line, RequestState& state) {
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) return {};
    const size_t second = line.find(' ', first + 1);
    if (second != std::string_view::npos && IsHttpVersion(line.substr(second + 1))) {
        state.target.assign(line.substr(first + 1, second - first - 1));
        state.version.assign(line.substr(second + 1));
    }
    return line.substr(0, first);
}

// Only noted in the log; the upload stores the body as it comes.
void LogMultipartBoundary(std::string_view value) {
    const size_t name = value.find("boundary");
    if (!Contains(value, "multipart") || name == std::string_view::npos) return;
    if (DebugOn(kDebugTraces)) {
        const std::string boundary(After(value, name, std::string_view("boundary").size() + 1));
        const std::string start = "\r\n--" + boundary + "\r\n";
        const std::string end = "\r\n--" + boundary + "--\r\n";
        DebugPrint("boundary:\n%s%s", start.c_str(), end.c_str());
    }
}

void TakeRange(std::string_view value, RequestState& state) {
    constexpr std::string_view kUnit = "bytes=";
    const size_t unit = value.find(kUnit);
    if (unit == std::string_view::npos) return;
    std::string_view ranges = After(value, unit, kUnit.size());
    std::string_view extension;
    if (const size_t semicolon = ranges.find(';'); semicolon != std::string_view::npos) {
        extension = After(ranges, semicolon, 1);
        ranges = ranges.substr(0, semicolon);
    }
    if (const size_t dash = ranges.find('-'); dash != std::string_view::npos) {
        const std::string_view start = ranges.substr(0, dash);
        const std::string_view end = After(ranges, dash, 1);
        state.rangeStart = start.empty() ? 0 : LeadingInt64(start);
        state.rangeEnd = end.empty() ? -1 : LeadingInt64(end);
        if (DebugOn(kDebugTraces))
            DebugPrint("Http Range: %lld, %lld\n", (long long)state.rangeStart, (long long)state.rangeEnd);
    }
    constexpr std::string_view kTotal = "total=";
    if (const size_t total = extension.find(kTotal); total != std::string_view::npos) {
        state.totalSize = LeadingInt64(After(extension, total, kTotal.size()));
        state.totalSizeGiven = true;
        if (DebugOn(kDebugTraces)) DebugPrint("Http file total size: %lld\n", (long long)state.totalSize);
    }
    state.rangePresent = true;
}

void TakeConnection(std::string_view value, RequestState& state) {
    state.connectionField.assign(value);
    if (Contains(value, "keep-alive") || Contains(value, "Keep-Alive")) state.keepAlive = true;
}

void TakeContentType(std::string_view value, RequestState& state) {
    state.contentType.assign(value);
    LogMultipartBoundary(value);
}

void TakeContentLength(std::string_view value, RequestState& state) {
    state.contentLength = LeadingInt32(value);
    state.contentLengthGiven = true;
}

// The honoured header names, in the order they are tested.
using FieldReader = void (*)(std::string_view value, RequestState& state);
constexpr struct {
    std::string_view name;
    FieldReader read;
} kFields[] = {
    {"Authorization:",
     [](std::string_view value, RequestState& state) { TakeBasicCredentials(value, state.credentials); }},
    {"Content-Length:", TakeContentLength},
    {"If-Modified-Since:",
     [](std::string_view value, RequestState& state) { state.ifModifiedSince = value; }},
    {"Content-Type:", TakeContentType},
    // Recognised so that it shadows the names after it; the server has no use for its value.
    {"Accept-Language:", [](std::string_view, RequestState&) {}},
    {"Connection:", TakeConnection},
    {"Range:", TakeRange},
    {"Expect:",
     [](std::string_view value, RequestState& state) {
         state.expectsContinue = Contains(value, "100-continue") || Contains(value, "100-Continue");
     }},
};

// Fields of browsers, which the page for browsers and the check of a POST's origin read. They are
// matched by their whole name, so that no other line can stand for them.
constexpr struct {
    std::string_view name;
    FieldReader read;
} kNamedFields[] = {
    {"accept", [](std::string_view value, RequestState& state) { state.accept = value; }},
    {"host", [](std::string_view value, RequestState& state) { state.host = value; }},
    {"origin",
     [](std::string_view value, RequestState& state) {
         state.origin = value;
         state.originGiven = true;
     }},
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void TakeNamedField(std::string_view line, RequestState& state) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = WithoutLeadingBlanks(line.substr(colon + 1));
    value = value.substr(0, value.find_last_not_of(" \t") + 1);
    for (const auto& field : kNamedFields)
        if (EqualsIgnoringCase(name, field.name)) field.read(value, state);
}

// The first honoured name that occurs anywhere in the line decides what the line is.
void TakeHeaderLine(std::string_view line, RequestState& state) {
    for (const auto& [name, read] : kFields) {
        const size_t position = line.find(name);
        if (position == std::string_view::npos) continue;
        read(WithoutLeadingBlanks(After(line, position, name.size())), state);
        return;
    }
    TakeNamedField(line, state);
}

void ResetRequestFields(RequestState& state) {
    RequestState fresh;
    fresh.keepAlive = state.keepAlive;
    fresh.credentials = std::move(state.credentials);
    state = std::move(fresh);
}

}  // namespace

ParseOutcome ParseRequest(std::string_view block, RequestState& state) {
    ResetRequestFields(state);
    const size_t lineEnd = block.find(kLineEnd);
    const std::string_view method = ParseRequestLine(block.substr(0, lineEnd), state);
    if (method == "GET") {
        state.method = RequestMethod::kGet;
    } else if (method == "POST") {
        state.method = RequestMethod::kPost;
    } else {
        state.keepAlive = false;
        return ParseOutcome::kNotImplemented;
    }
    std::string_view lines = After(block, lineEnd, kLineEnd.size());
    while (!lines.empty()) {
        const size_t end = lines.find(kLineEnd);
        TakeHeaderLine(lines.substr(0, end), state);
        lines = After(lines, end, kLineEnd.size());
    }
    return ParseOutcome::kOk;
}
