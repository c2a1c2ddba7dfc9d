#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "http/ByteStream.h"
#include "http/ConnectionHost.h"
#include "http/ResponseHeader.h"

// Puts a connection's answers on its stream. Every send goes through one loop with one retry rule:
// a call that moves nothing gets one more try (after 10 ms when the send time-out ran out), and fails
// when that moves nothing either. Progress earns a new try, except the bytes the call right after a
// time-out moves: so a peer that has stopped reading holds a send for two time-outs at most. Each call
// that moves bytes refreshes the peer's activity.
class ResponseSender {
public:
    ResponseSender(ByteStream& stream, const std::atomic<bool>& abort, ConnectionHost& host,
                   PeerAddress peer);

    // Sends all bytes; the count sent, 0 for nothing to send, -1 on failure.
    ssize_t SendResponse(const char* bytes, size_t length);
    bool SendResponse(std::string_view bytes) { return SendResponse(bytes.data(), bytes.size()) > 0; }
    // Sends `length` bytes of `file` from `offset`, in blocks between which an abort is noticed. False
    // when the file ends early (nothing is invented in place of the missing bytes) or a send fails.
    bool SendFileRange(int file, int64_t offset, int64_t length);
    // An answer with no optional field and "Connection: Close"; the connection closes after it.
    void AnswerAndClose(std::string_view version, HttpStatus status);
    // Bytes that reached the stream since this sender was made, headers and bodies alike.
    int64_t Sent() const { return sent_; }

private:
    // One call of the stream for the bytes after the first `done`: count moved, 0 at the source's end,
    // or minus an errno value.
    using SendCall = std::function<ssize_t(int64_t done)>;
    bool SendAll(int64_t length, const SendCall& call);

    ByteStream& stream_;
    const std::atomic<bool>& abort_;
    ConnectionHost& host_;
    PeerAddress peer_;
    int64_t sent_ = 0;
};
