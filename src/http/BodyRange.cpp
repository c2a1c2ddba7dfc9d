#include "http/BodyRange.h"

#include <algorithm>
#include <cstdio>

namespace {

int64_t WrappingAdd(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) + uint64_t(b));
}
int64_t WrappingSubtract(int64_t a, int64_t b) {
    return int64_t(uint64_t(a) - uint64_t(b));
}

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

}  // namespace

BodyRange ResolveBodyRange(int64_t fileSize, bool rangePresent, int64_t rangeStart, int64_t rangeEnd) {
    BodyRange plan{};
    if (!rangePresent) {
        plan.status = kHttpOk;
        plan.contentLength = fileSize;
        plan.startOffset = 0;
    } else {
        const int64_t end = rangeEnd == -1 ? WrappingSubtract(fileSize, 1) : rangeEnd;
        plan.status = kHttpPartialContent;
        plan.contentLength = WrappingAdd(WrappingSubtract(end, rangeStart), 1);
        plan.contentRange = ContentRangeText(rangeStart, end, fileSize);
        plan.startOffset = rangeStart;
    }
    plan.bytesToSend = BytesTheFileHolds(fileSize, plan.startOffset, plan.contentLength);
    plan.closeAfterBody = plan.bytesToSend != plan.contentLength;
    return plan;
}
