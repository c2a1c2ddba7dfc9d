/*
 * Checks how a file size and an optional byte range become a status, the header values and the
 * number of bytes to send. The length promised to the client and the bytes the file can supply are
 * separate results. Where the promise is larger, the connection has to close after the body,
 * because the client would otherwise wait for bytes that never come.
 */
#include <gtest/gtest.h>

#include <limits>

#include "http/BodyRange.h"

namespace {

constexpr int64_t kOpen = -1;
constexpr int64_t kGiB = int64_t(1) << 30;
// Bytes 0 to kMax would number 2^63, one more than int64_t holds, so that row expects the range
// cut to 0-9. From 1 the length is exactly kMax and still fits.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(BodyRangeTest, PromiseAndWhatTheFileCanKeep) {
    const struct {
        const char* name;
        int64_t size;
        bool ranged;
        int64_t start, end;
        int code;
        int64_t contentLength;
        const char* contentRange;  // nullptr: none
        int64_t bytesToSend;
        bool close;
    } cases[] = {
        {"whole", 10, false, 0, 0, 200, 10, nullptr, 10, false},
        {"empty file", 0, false, 0, 0, 200, 0, nullptr, 0, false},
        {"2-5", 10, true, 2, 5, 206, 4, "2-5/10", 4, false},
        {"open from 4", 10, true, 4, kOpen, 206, 6, "4-9/10", 6, false},
        {"-500", 10, true, 0, 500, 206, 501, "0-500/10", 10, true},
        {"end past the last byte", 10, true, 8, 20, 206, 13, "8-20/10", 2, true},
        {"start past the end", 10, true, 12, 15, 416, 0, "*/10", 0, false},
        {"open at the end", 10, true, 10, kOpen, 416, 0, "*/10", 0, false},
        {"open far beyond the end", 137, true, 3000000000, kOpen, 416, 0, "*/137", 0, false},
        {"end before start", 10, true, 5, 2, 416, 0, "*/10", 0, false},
        {"open on an empty file", 0, true, 0, kOpen, 416, 0, "*/0", 0, false},
        {"beyond 4 GiB", 6 * kGiB, true, 5 * kGiB, kOpen, 206, kGiB, "5368709120-6442450943/6442450944", kGiB,
         false},
        {"whole beyond 4 GiB", 5 * kGiB, false, 0, 0, 200, 5 * kGiB, nullptr, 5 * kGiB, false},
        {"end at the maximum", 10, true, 0, kMax, 206, 10, "0-9/10", 10, false},
        {"end at the maximum from 1", 10, true, 1, kMax, 206, kMax, "1-9223372036854775807/10", 9, true},
        {"negative start", 10, true, -4, 3, 416, 0, "*/10", 0, false},
    };
    for (const auto& c : cases) {
        const BodyRange plan = ResolveBodyRange(c.size, c.ranged, c.start, c.end);
        EXPECT_EQ(plan.status.code, c.code) << c.name;
        EXPECT_EQ(plan.contentLength, c.contentLength) << c.name;
        EXPECT_EQ(plan.contentRange,
                  c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt)
            << c.name;
        // A 416 answer sends no file bytes, so its start offset is left unchecked.
        if (c.code != 416) {
            EXPECT_EQ(plan.startOffset, c.ranged ? c.start : 0) << c.name;
        }
        // For 8-20 of a 10-byte file the promise is 20 - 8 + 1 = 13 bytes, but only bytes 8 and 9
        // exist, so 2 are sent and the connection closes.
        EXPECT_EQ(plan.bytesToSend, c.bytesToSend) << c.name;
        EXPECT_EQ(plan.closeAfterBody, c.close) << c.name;
    }
}

}  // namespace
