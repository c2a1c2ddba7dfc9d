#include "http/BodyRange.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

std::string ContentRangeText(int64_t start, int64_t end, int64_t size) {
    char text[80];
    const int length =
        std::snprintf(text, sizeof text, "%lld-%lld/%lld", (long long)start, (long long)end, (long long)size);
    return std::string(text, size_t(length));
}

// The promised bytes run from `start` for `length` bytes; only a prefix that the file holds can be sent,
// since the body is a stream and a missing byte cannot be skipped.
int64_t BytesTheFileHolds(int64_t fileSize, int64_t start, int64_t length) {
    if (length <= 0 || start < 0 || start >= fileSize) return 0;
    return std::min(length, fileSize - start);
}

BodyRange Unsatisfiable(int64_t fileSize) {
    BodyRange plan{};
    plan.status = kHttpRangeNotSatisfiable;
    plan.contentRange = "*/" + std::to_string(fileSize);
    return plan;
}

}  // namespace

BodyRange ResolveBodyRange(int64_t fileSize, bool rangePresent, int64_t rangeStart, int64_t rangeEnd) {
    BodyRange plan{};
    if (!rangePresent) {
        plan.status = kHttpOk;
        plan.contentLength = fileSize;
        plan.startOffset = 0;
    } else {
        int64_t end = rangeEnd == -1 ? fileSize - 1 : rangeEnd;
        if (rangeStart < 0 || rangeStart >= fileSize || end < rangeStart) return Unsatisfiable(fileSize);
        // With 0 <= start <= end, end - start cannot overflow; only the + 1 can.
        if (end - rangeStart == std::numeric_limits<int64_t>::max()) end = fileSize - 1;
        plan.status = kHttpPartialContent;
        plan.contentLength = end - rangeStart + 1;
        plan.contentRange = ContentRangeText(rangeStart, end, fileSize);
        plan.startOffset = rangeStart;
    }
    plan.bytesToSend = BytesTheFileHolds(fileSize, plan.startOffset, plan.contentLength);
    plan.closeAfterBody = plan.bytesToSend != plan.contentLength;
    return plan;
}
