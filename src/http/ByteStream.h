#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

// The byte stream under a connection: a socket while serving, memory in tests and the fuzzer. Results
// follow one rule: a count of bytes moved, 0 for the end, or minus an errno value.
class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Receives at most `size` bytes into `into`; 0 when the peer has closed or `size` is 0; -EAGAIN
    // when the receive time-out ran out.
    virtual ssize_t Receive(char* into, size_t size) = 0;
    // Sends some of `bytes` (possibly fewer than `size`); -EAGAIN when the send time-out ran out.
    virtual ssize_t Send(const char* bytes, size_t size) = 0;
    // Sends up to `count` bytes of `file` starting at `offset`; 0 when the file ends before `offset`.
    virtual ssize_t SendFile(int file, int64_t offset, size_t count) = 0;
    // From any thread: ends the stream; a receive or send that waits, and every later one, returns at once.
    virtual void Shutdown() = 0;
    // The connection's last call: finishes the sending side and releases the stream.
    virtual void Close() = 0;
    // As Close, for a peer that may still be sending a request body: after finishing the sending side,
    // reads and drops what still comes until the peer pauses for `pause`, closes, or `limit` has passed.
    // Releasing the stream with bytes unread would reset the connection, and the peer, still sending,
    // would see the reset instead of the answer.
    virtual void CloseDiscardingInput(std::chrono::milliseconds pause, std::chrono::milliseconds limit) {
        (void)pause, (void)limit;
        Close();
    }
};
