// The one send loop: every byte goes out once, in order; a call that moves nothing gets one more try.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryFile>
#include <deque>

#include "http/MemoryStream.h"
#include "http/ResponseSender.h"

namespace {

// Runs ResponseSender against a stream held in memory, so that short writes and failures happen
// exactly where a test wants them. The stream caps what one call takes and plays back scripted
// errors, while this host gives fixed answers and counts touches. A test compares the sender's
// result with the bytes that reached the stream, and the scripted cases also check the touches.
class NullHost : public ConnectionHost {
public:
    size_t AddActiveClient(const PeerAddress&) override { return 0; }
    bool TouchActiveClient(const PeerAddress&) override { return ++touches, true; }
    size_t RemoveActiveClient(const PeerAddress&) override { return 0; }
    CUserConfigure CurrentAccount() const override { return {}; }
    void UploadFinished(const std::string&) override {}
    std::optional<DerivedPicture> MakeDerivedImage(const std::string&, const std::string&,
                                                   PictureAbort&) override {
        return {};
    }
    int touches = 0;
};

// Takes at most `most` bytes per call, and answers the scripted results (0 = take bytes) in turn.
class ScriptedStream : public MemoryStream {
public:
    ScriptedStream(size_t most, std::deque<ssize_t> script)
        : MemoryStream(""), most_(most), script_(script) {}
    ssize_t Send(const char* bytes, size_t size) override {
        if (const ssize_t failure = Next()) return failure;
        return MemoryStream::Send(bytes, std::min(size, most_));
    }
    ssize_t SendFile(int file, int64_t offset, size_t count) override {
        if (const ssize_t failure = Next()) return failure;
        return MemoryStream::SendFile(file, offset, std::min(count, most_));
    }

private:
    ssize_t Next() {
        // Once the script has run out, calls take bytes again, so a case lists results just up to
        // its last failure.
        if (script_.empty()) return 0;
        const ssize_t result = script_.front();
        script_.pop_front();
        return result;
    }
    size_t most_;
    std::deque<ssize_t> script_;
};

// After -EPIPE, one call that moves bytes earns the next try; after -EAGAIN it takes two. So
// -EAGAIN, 7 bytes, -EAGAIN gives up, while -EAGAIN, 7, 7, -EAGAIN goes on to send the last 6.
// -EINTR uses up no try, even three times in a row.
TEST(ResponseSender, OneMoreTryAfterACallThatMovesNothing) {
    const std::string bytes = "0123456789abcdefghij";
    const struct {
        const char* name;
        std::deque<ssize_t> script;
        bool sent;
        std::string output;
    } cases[] = {
        {"no failure", {}, true, bytes},
        {"interrupted calls do not count", {-EINTR, -EINTR, -EINTR}, true, bytes},
        {"one time-out", {0, -EAGAIN}, true, bytes},
        {"progress earns a new try", {-EPIPE, 0, -EPIPE, 0, -EAGAIN}, true, bytes},
        {"bytes squeezed in after a time-out do not", {-EAGAIN, 0, -EAGAIN}, false, "0123456"},
        {"the peer keeping up again does", {-EAGAIN, 0, 0, -EAGAIN}, true, bytes},
        {"two failures in a row", {0, -EAGAIN, -EPIPE}, false, "0123456"},
    };
    for (const auto& c : cases) {
        ScriptedStream stream(7, c.script);
        NullHost host;
        std::atomic<bool> abort{false};
        ResponseSender sender(stream, abort, host, PeerAddress{});
        EXPECT_EQ(sender.SendResponse(bytes.data(), bytes.size()), c.sent ? ssize_t(bytes.size()) : -1)
            << c.name;
        EXPECT_EQ(stream.Output(), c.output) << c.name;
        // Division rounded up: 20 bytes go out as 7, 7 and 6, and (20 + 6) / 7 is 3; a send that
        // ends after 7 bytes gives 13 / 7, which is 1.
        EXPECT_EQ(host.touches, int(c.output.size() + 6) / 7)
            << c.name << ": one touch per call that moved bytes";
    }
}

TEST(ResponseSender, FileRangesStopAtTheFilesEndAndOnAbort) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("0123456789");
    // QTemporaryFile buffers what is written, and the sender reads through the bare descriptor, so
    // without this the digits could be missing from the file.
    file.flush();
    NullHost host;
    std::atomic<bool> abort{false};
    {
        ScriptedStream stream(3, {});
        ResponseSender sender(stream, abort, host, PeerAddress{});
        // The last argument is a count, not an end offset: 6 bytes from offset 2, sent as two
        // blocks of 3.
        EXPECT_TRUE(sender.SendFileRange(file.handle(), 2, 6));
        EXPECT_EQ(stream.Output(), "234567");
    }
    {
        ScriptedStream stream(3, {});
        ResponseSender sender(stream, abort, host, PeerAddress{});
        EXPECT_FALSE(sender.SendFileRange(file.handle(), 5, 20)) << "nothing is invented past the end";
        EXPECT_EQ(stream.Output(), "56789");
    }
    {
        ScriptedStream stream(3, {});
        ResponseSender sender(stream, abort, host, PeerAddress{});
        // Set after the sender was built, so it has to watch the caller's flag and not a copy. The
        // flag stays set, which is why this block comes last.
        abort = true;
        EXPECT_FALSE(sender.SendFileRange(file.handle(), 0, 10));
        EXPECT_EQ(stream.Output(), "012") << "an abort is noticed after the block on its way";
    }
}

}  // namespace
