// Any file size and range, raw or as a "Range" field, must plan a body that never reads outside the file,
// never promises a negative length, and closes exactly when the header promises more than is sent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/BodyRange.h"
#include "http/RequestParser.h"

namespace {

// Aborting makes a broken rule a crash, which the fuzzer records, and unlike assert() it does not
// vanish under NDEBUG.
void Check(bool condition) {
    if (!condition) std::abort();
}

// Takes up to 8 bytes off the front of the input. With 3 bytes left those are used and the rest of
// the value stays zero; with none left the result is 0.
int64_t TakeInt64(const uint8_t*& data, size_t& size) {
    uint64_t value = 0;
    const size_t count = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, count);
    data += count;
    size -= count;
    return int64_t(value);
}

void CheckPlan(int64_t fileSize, bool ranged, int64_t start, int64_t end) {
    const BodyRange plan = ResolveBodyRange(fileSize, ranged, start, end);
    const bool refused = plan.status.code == 416;
    Check(plan.status.code == (ranged ? 206 : 200) || (ranged && refused));
    Check(plan.contentRange.has_value() == ranged);
    Check(plan.bytesToSend >= 0);
    if (ranged && fileSize >= 0) Check(plan.contentLength >= 0);
    if (refused) Check(plan.contentLength == 0 && plan.bytesToSend == 0 && !plan.closeAfterBody);
    if (plan.bytesToSend > 0) {
        Check(plan.startOffset >= 0 && plan.startOffset < fileSize);
        // Subtracting the offset, already known to lie inside the file, avoids the overflow that
        // adding it to the length could cause.
        Check(plan.bytesToSend <= fileSize - plan.startOffset && plan.bytesToSend <= plan.contentLength);
    }
    Check(plan.closeAfterBody == (plan.bytesToSend != plan.contentLength));
    // An end of -1 means up to the end of the file: with 10 bytes, 4 to 9 and 4 to -1 are both
    // satisfiable, while 4 to 10 is not.
    const bool satisfiable = !ranged || (start >= 0 && start <= end && end < fileSize) ||
                             (start >= 0 && end == -1 && start < fileSize);
    if (fileSize >= 0 && satisfiable) Check(!plan.closeAfterBody);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    const int64_t fileSize = TakeInt64(data, size);
    // The lowest bit picks raw numbers over header text, and the next one says whether the raw
    // numbers count as a range.
    if (mode & 1) {
        const int64_t start = TakeInt64(data, size);
        const int64_t end = TakeInt64(data, size);
        CheckPlan(fileSize, mode & 2, start, end);
        return 0;
    }
    RequestState state;
    const std::string block =
        "GET /f HTTP/1.1\r\nRange: " + std::string(reinterpret_cast<const char*>(data), size) + "\r\n";
    if (ParseRequest(block, state) != ParseOutcome::kOk) std::abort();
    // Maps negative sizes without overflow: -1 becomes 0 and INT64_MIN becomes INT64_MAX, where
    // plain negation would overflow.
    CheckPlan(fileSize < 0 ? -(fileSize + 1) : fileSize, state.rangePresent, state.rangeStart,
              state.rangeEnd);
    return 0;
}
