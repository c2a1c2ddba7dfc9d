#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/ResponseHeader.h"

// How a GET answer sends a file: the header's promise and what can really be sent.
struct BodyRange {
    HttpStatus status;      // 200, or 206 when the request had a range
    int64_t contentLength;  // the header's value: the size, or end - start + 1 of the range as asked
    std::optional<std::string> contentRange;  // "start-end/size" for a 206
    int64_t startOffset;                      // where reading begins
    int64_t bytesToSend;  // of the promised bytes, those the file holds, in order from startOffset
    // The header promises bytes the file does not hold (or a negative length). Send the header with
    // keep-alive off, send bytesToSend bytes, and close: padding or repeating would corrupt the copy.
    bool closeAfterBody;
};

// Plans the answer for a file of `fileSize` bytes and the request's range (rangeEnd -1 = to the end).
// Lengths are computed as asked, without checks; the arithmetic wraps instead of overflowing, so any
// values are safe.
BodyRange ResolveBodyRange(int64_t fileSize, bool rangePresent, int64_t rangeStart, int64_t rangeEnd);
