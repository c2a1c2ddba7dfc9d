// Feeds bytes to the request reader the way the connection does: in segments of varying size, taking a
// header block whenever one is complete, storing upload bodies and keeping pipelined requests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "http/Authorization.h"
#include "http/BodyRange.h"
#include "http/ContentTypes.h"
#include "http/HttpDate.h"
#include "http/RequestBuffer.h"
#include "http/RequestParser.h"
#include "http/ResponseHeader.h"
#include "http/UrlPath.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Segment sizes from 1 to 600 bytes, chosen by the first input byte.
class SegmentSizes {
public:
    explicit SegmentSizes(uint8_t seed) : state_(seed * 2654435761u + 1) {}
    size_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return 1 + state_ % 600;
    }

private:
    uint32_t state_;
};

// What the connection does once a request has been parsed; false when the connection closes.
bool Answer(const RequestState& state) {
    CUserConfigure account;
    account.userName = QStringLiteral("ann");
    account.password = QStringLiteral("pw");
    CheckCredentials(state.credentials.userName, state.credentials.password, account);
    const auto local = MapRequestTarget("/srv/share", state.target);
    if (!local) {
        BuildBareResponseHeader(state.version, kHttpNotFound, 0);
        return false;
    }
    const BodyRange body = ResolveBodyRange(1000, state.rangePresent, state.rangeStart, state.rangeEnd);
    Check(body.bytesToSend >= 0 && body.bytesToSend <= 1000);
    const std::string lastModified = FormatHttpDate(0);
    IsNotModified(lastModified, state.ifModifiedSince);
    const std::string header = BuildResponseHeader({.version = state.version,
                                                    .status = body.status,
                                                    .contentType = std::string(GetContentType(*local)),
                                                    .contentLength = body.contentLength,
                                                    .lastModified = lastModified,
                                                    .contentRange = body.contentRange,
                                                    .keepAlive = state.keepAlive},
                                                   0);
    Check(header.ends_with("\r\n\r\n"));
    return true;
}

class Connection {
public:
    size_t FreeSpaceSize() const { return buffer_.FreeSpaceSize(); }

    // Takes a segment of at most FreeSpaceSize() bytes; false when the connection would close.
    bool Receive(std::string_view segment) {
        std::memcpy(buffer_.FreeSpace(), segment.data(), segment.size());
        buffer_.Commit(segment.size());
        Check(buffer_.Held().size() <= RequestBuffer::kMaxHeld && *buffer_.FreeSpace() == '\0');
        while (true) {
            if (state_.method == RequestMethod::kNone && !TakeRequest()) return !buffer_.IsFull();
            if (state_.method == RequestMethod::kGet) {
                if (!Answer(state_) || !state_.keepAlive) return false;
                state_.method = RequestMethod::kNone;
                continue;
            }
            if (state_.method == RequestMethod::kPost) return StoreBody();
            return false;  // 501
        }
    }

private:
    // False while no complete header is held.
    bool TakeRequest() {
        const bool complete = buffer_.Held().find("\r\n\r\n") != std::string_view::npos;
        const auto block = buffer_.TakeHeaderBlock();
        Check(block.has_value() == complete);
        if (!block) return false;
        Check(block->ends_with("\r\n") && block->find("\r\n\r\n") == std::string::npos);
        if (ParseRequest(*block, state_) == ParseOutcome::kNotImplemented) {
            Check(state_.method == RequestMethod::kNone && !state_.keepAlive);
            BuildBareResponseHeader(state_.version, kHttpNotImplemented, 0);
        }
        uploaded_ = 0;
        return true;
    }

    bool StoreBody() {
        uploaded_ += int64_t(buffer_.Held().size());
        buffer_.Clear();
        return uploaded_ < state_.contentLength;  // a finished upload closes the connection
    }

    RequestBuffer buffer_;
    RequestState state_;
    int64_t uploaded_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SegmentSizes sizes(data[0]);
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    Connection connection;
    while (!stream.empty()) {
        const size_t length = std::min({sizes.Next(), stream.size(), connection.FreeSpaceSize()});
        if (!connection.Receive(stream.substr(0, length))) break;
        stream.remove_prefix(length);
    }
    return 0;
}
