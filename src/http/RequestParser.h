#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "http/BasicCredentials.h"

enum class RequestMethod : int { kNone = 0, kGet = 1, kPost = 2 };

// What the parser learns from one request header, plus what a connection carries from request to
// request. ParseRequest resets every field of the first group; keepAlive and credentials persist for
// the life of the connection (keep-alive is only ever set by a request; error responses clear it).
struct RequestState {
    // This request.
    RequestMethod method = RequestMethod::kNone;
    std::string target;   // between the first and the second blank of the request line
    std::string version;  // after the second blank when it is "HTTP/" and digits; repeated in the status line
    std::string ifModifiedSince;
    std::string contentType;
    std::string connectionField;
    int64_t rangeStart = 0;
    int64_t rangeEnd = 0;       // -1: open
    bool rangePresent = false;  // "bytes=" was seen
    int64_t contentLength = 0;
    bool contentLengthGiven = false;
    int64_t totalSize = 0;  // "total=" of a ranged upload part
    bool totalSizeGiven = false;
    bool expectsContinue = false;  // "Expect: 100-continue": the body waits for a "100 Continue"
    // Fields only browsers send, matched by their whole name in any letter case (see ParseRequest).
    std::string accept;
    std::string host;
    std::string origin;
    bool originGiven = false;

    // The connection.
    bool keepAlive = false;
    BasicCredentials credentials;
};

enum class ParseOutcome {
    kOk,
    kNotImplemented,  // a method other than GET and POST: answer 501 and close
};

// Parses a header block: the request line and header lines, each ending in "\r\n", without the blank
// line. Each header line is matched by the first of the honoured names that occurs anywhere in it
// (case-sensitive). A line that none of them matches is taken as "Accept", "Host" or "Origin" when
// that is its field name (in any letter case, the way browsers send them); other lines are ignored. On
// kNotImplemented, keep-alive is cleared and no header
// line has been looked at.
ParseOutcome ParseRequest(std::string_view block, RequestState& state);
