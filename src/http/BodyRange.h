#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/ResponseHeader.h"

// How a GET answer sends a file: the header's promise and what can really be sent.
struct BodyRange {
    HttpStatus status;      // 200; 206 when the request had a range; 416 for a range the file cannot meet
    int64_t contentLength;  // the header's value: the size, or end - start + 1 of the range as asked
    std::optional<std::string> contentRange;  // "start-end/size" for a 206, "*/size" for a 416
    int64_t startOffset;                      // where reading begins
    int64_t bytesToSend;  // of the promised bytes, those the file holds, in order from startOffset
    // The header promises bytes the file does not hold (or a negative length). Send the header with
    // keep-alive off, send bytesToSend bytes, and close: padding or repeating would corrupt the copy.
    bool closeAfterBody;
};

// Plans the answer for a file of `fileSize` bytes and the request's range (rangeEnd -1 = to the end).
// A range that starts beyond the file's last byte, or ends before it starts, is answered 416 with no
// body. Otherwise the length is promised as asked, even past the file's end (then the body is cut short
// and the connection closed); an end so large that the length does not fit in 64 bits means the rest of
// the file.
BodyRange ResolveBodyRange(int64_t fileSize, bool rangePresent, int64_t rangeStart, int64_t rangeEnd);
