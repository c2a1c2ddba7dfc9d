#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SystemClock.h"

struct HttpStatus {
    int code;
    const char* reason;
};

inline constexpr HttpStatus kHttpOk{200, "OK"};
inline constexpr HttpStatus kHttpPartialContent{206, "Partial Content"};
inline constexpr HttpStatus kHttpNotModified{304, "Not Modified"};
inline constexpr HttpStatus kHttpAuthorizationRequired{401, "Authorization Required"};
inline constexpr HttpStatus kHttpForbidden{403, "Forbidden"};
inline constexpr HttpStatus kHttpNotFound{404, "Not Found"};
inline constexpr HttpStatus kHttpLengthRequired{411, "Length Required"};
inline constexpr HttpStatus kHttpRangeNotSatisfiable{416, "Requested Range Not Satisfiable"};
inline constexpr HttpStatus kHttpNotImplemented{501, "Not Implemented"};

inline constexpr int64_t kNoContentLength = -1;

// The fields of a response header; absent optional fields are left out of the text.
struct ResponseHeaderFields {
    std::string version{};  // the request's version text, repeated as it came
    HttpStatus status{};
    std::optional<std::string> contentType{};
    int64_t contentLength = kNoContentLength;
    std::optional<std::string> lastModified{};
    std::optional<std::string> eTag{};          // left out when empty too
    std::optional<std::string> contentRange{};  // "start-end/size", or "*/size" for a 416
    bool keepAlive = false;
    // Whole field lines without the last "\r\n" (several are joined by "\r\n").
    std::optional<std::string> extraLine{};
};

// Every response header the server sends, fields always in the same order; `now` is the Date field.
std::string BuildResponseHeader(const ResponseHeaderFields& fields, std::time_t now = WallClockSeconds());

// A header with no optional field and "Connection: Close": errors and finished uploads.
std::string BuildBareResponseHeader(std::string_view version, HttpStatus status,
                                    std::time_t now = WallClockSeconds());
