#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "DiscoPhone.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "NetnsTest.h"
#include "discovery/AdapterTable.h"
#include "discovery/CDiscoWnd.h"

using testing::HasSubstr;

namespace {

constexpr uint16_t kDiscoPort = 23077;
constexpr int kReplyWaitMs = 2000;
constexpr int kSilenceWaitMs = 300;  // an answer, when there is one, comes within a few milliseconds

// The resize pads with 'r' or cuts: size 56 gives the magic and 52 filler bytes, size 4 the bare
// magic, and size 0 an empty datagram.
std::string Request(size_t size, const std::string& magic = "\x11\xFF\xFF\x11") {
    std::string request = magic;
    request.resize(size, 'r');
    return request;
}

std::string Zeros(size_t count) {
    return std::string(count, '\0');
}

class CDiscoWndTest : public NetnsTest {
protected:
    CDiscoWndTest() : disco_(table_, clock_) {}

    // Starts the responder from a thread in the server's namespace, where its worker then lives.
    bool Start(const QString& name = QStringLiteral("pc"), uint16_t port = 8080) {
        bool started = false;
        EXPECT_TRUE(Lab().RunIn(NetnsLab::kServer, [&] { started = disco_.DiscoServerWnd(name, port); }));
        return started;
    }
    // A true result from Start() does not yet mean that the port is bound, as
    // PortInUseEndsTheWorker shows, so tests that expect answers wait for IsRunning() as well.
    bool StartAndWait(const QString& name = QStringLiteral("pc"), uint16_t port = 8080) {
        return Start(name, port) && WaitUntil([this] { return disco_.IsRunning(); });
    }

    std::optional<DiscoPhone::Answer> Ask(NetnsLab::Role phone, const std::string& request, const char* to,
                                          const char* from = nullptr, int waitMs = kReplyWaitMs) {
        std::optional<DiscoPhone::Answer> answer;
        // RunIn() joins its thread before it returns, so the answer captured by reference is
        // complete when it is read below.
        EXPECT_TRUE(Lab().RunIn(phone, [&] { answer = DiscoPhone::Exchange(request, to, from, waitMs); }));
        return answer;
    }
    std::optional<DiscoPhone::Answer> AskPhone1() {
        return Ask(NetnsLab::kPhone1, Request(56), "10.77.0.255");
    }
    std::optional<DiscoPhone::Answer> AskPhone2() {
        return Ask(NetnsLab::kPhone2, Request(56), "10.78.255.255");
    }
    // Phone1 asking by unicast from its address outside every subnet of the server.
    std::optional<DiscoPhone::Answer> AskFromOutside() {
        return Ask(NetnsLab::kPhone1, Request(56), "10.77.0.1", "10.99.0.2");
    }
    bool Unanswered(NetnsLab::Role phone, const std::string& request, const char* to) {
        // A phone that could not send has no answer either, but Exchange() then fails the test
        // itself, so that case does not pass as silence.
        return !Ask(phone, request, to, nullptr, kSilenceWaitMs).has_value();
    }

    static std::string MacField(const std::optional<DiscoPhone::Answer>& answer) {
        // The MAC text starts after 4 bytes of magic, 32 of name and 4 of port, at offset 40, and
        // takes the last 16 of the 56 bytes.
        return answer && answer->bytes.size() == 56 ? answer->bytes.substr(40) : "(no answer)";
    }

    ManualClock clock_{1000};
    AdapterTable table_;
    CDiscoWnd disco_;
};

TEST_F(CDiscoWndTest, BroadcastGetsTheExactReplyOnPort23077) {
    LogCapture log(4);
    // 33 bytes in UTF-8: the last character goes, and the remaining 32 fill the field.
    ASSERT_TRUE(StartAndWait(QStringLiteral("Arbeitszimmer-PC von Zoë Müller"), 38204));
    const std::optional<DiscoPhone::Answer> answer = AskPhone1();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->sender, "10.77.0.1");
    // Port 38204 is 0x953C, sent as four bytes with the high ones first. Literals holding zero
    // bytes are given an explicit length, since they would otherwise end at the first zero.
    EXPECT_EQ(answer->bytes, std::string("\xFF\x11\x11\xFF", 4) +
                                 "Arbeitszimmer-PC von Zo\xC3\xAB M\xC3\xBClle" +
                                 std::string("\x00\x00\x95\x3C", 4) + "027700000001" + Zeros(4));
    // The worker is stopped before the log is read, because its "leave" line is among those
    // checked.
    disco_.DiscoStop();
    EXPECT_THAT(log.Messages(), HasSubstr("DiscoThreadProc: enter\n"));
    EXPECT_THAT(log.Messages(), HasSubstr("DiscoSend: 10.77.0.2\n"));
    EXPECT_THAT(log.Messages(), HasSubstr("DiscoThreadProc: leave\n"));
}

TEST_F(CDiscoWndTest, OtherMagicIsIgnoredAndLongRequestsAreReadByTheirStart) {
    ASSERT_TRUE(StartAndWait());
    // The first magic is the one the replies carry, and the second differs from a request's in its
    // last byte alone.
    for (const char* magic : {"\xFF\x11\x11\xFF", "\x11\xFF\xFF\x10"})
        EXPECT_TRUE(Unanswered(NetnsLab::kPhone1, Request(56, std::string(magic, 4)), "10.77.0.255"));
    EXPECT_TRUE(disco_.IsRunning());
    const std::optional<DiscoPhone::Answer> answer = Ask(NetnsLab::kPhone1, Request(300), "10.77.0.255");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->bytes.size(), 56u);
}

// Anyone on the network can send a short datagram, even as a broadcast: the responder notes it in the
// trace and goes on answering.
TEST_F(CDiscoWndTest, ShortRequestIsIgnoredAndTheNextIsAnswered) {
    LogCapture log(4);
    ASSERT_TRUE(StartAndWait());
    // 55 is one byte below the accepted 56, and the 4-byte request has the right magic, so it is
    // refused for its length. The valid request after each short one shows that the worker is
    // still receiving.
    for (size_t size : {size_t(0), size_t(4), size_t(55)}) {
        EXPECT_TRUE(Unanswered(NetnsLab::kPhone1, Request(size), "10.77.0.255")) << size;
        EXPECT_TRUE(disco_.IsRunning()) << size;
        EXPECT_TRUE(AskPhone1().has_value()) << size;
    }
    EXPECT_TRUE(AskPhone2().has_value());
    disco_.DiscoStop();
    EXPECT_THAT(log.Messages(), HasSubstr("DiscoRecv: short request 0 bytes ignored\n"));
    EXPECT_THAT(log.Messages(), HasSubstr("DiscoRecv: short request 4 bytes ignored\n"));
    EXPECT_THAT(log.Messages(), HasSubstr("DiscoRecv: short request 55 bytes ignored\n"));
}

// Both phones are answered from the table of the first request; the next refresh comes only after
// more than 3000 ms, so a MAC changed in between shows up then.
TEST_F(CDiscoWndTest, TwoSubnetsWithinThreeSecondsShareOneRefresh) {
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(MacField(AskPhone1()), "027700000001" + Zeros(4));
    ASSERT_TRUE(Lab().Ip(NetnsLab::kServer, "link set s1 address 02:78:00:00:00:99"));
    clock_.Advance(3000);
    EXPECT_EQ(MacField(AskPhone2()), "027800000001" + Zeros(4));
    clock_.Advance(1);
    EXPECT_EQ(MacField(AskPhone2()), "027800000099" + Zeros(4));
    EXPECT_TRUE(Lab().Ip(NetnsLab::kServer, "link set s1 address 02:78:00:00:00:01"));
}

TEST_F(CDiscoWndTest, RefreshIntervalSurvivesTheTickWrap) {
    clock_.Advance(0xFFFFF000u - clock_.Ticks());
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(MacField(AskPhone2()), "027800000001" + Zeros(4));
    ASSERT_TRUE(Lab().Ip(NetnsLab::kServer, "link set s1 address 02:78:00:00:00:99"));
    clock_.Advance(4352);  // across the wrap
    EXPECT_EQ(MacField(AskPhone2()), "027800000099" + Zeros(4));
    EXPECT_TRUE(Lab().Ip(NetnsLab::kServer, "link set s1 address 02:78:00:00:00:01"));
}

TEST_F(CDiscoWndTest, PeerOutsideEverySubnetGetsThePreviousMac) {
    ASSERT_TRUE(StartAndWait());
    // No earlier peer has set a MAC yet, so the field is still zero. After phone2 has been
    // answered, the same question from outside gets the MAC of phone2's subnet, so the order of
    // these three requests matters.
    EXPECT_EQ(MacField(AskFromOutside()), Zeros(16));
    EXPECT_EQ(MacField(AskPhone2()), "027800000001" + Zeros(4));
    EXPECT_EQ(MacField(AskFromOutside()), "027800000001" + Zeros(4));
}

TEST_F(CDiscoWndTest, SecondStartIsRefusedAndStopWakesTheWaitingWorker) {
    ASSERT_TRUE(StartAndWait());
    EXPECT_FALSE(Start());
    EXPECT_TRUE(AskPhone1().has_value());

    const auto before = std::chrono::steady_clock::now();
    disco_.DiscoStop();  // from this thread, while the worker waits for a datagram
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_FALSE(disco_.IsRunning());
    // A second stop, with no worker left, must return as well.
    disco_.DiscoStop();
    EXPECT_TRUE(Unanswered(NetnsLab::kPhone1, Request(56), "10.77.0.255"));

    ASSERT_TRUE(StartAndWait());  // the port was given back
    EXPECT_TRUE(AskPhone1().has_value());
}

TEST_F(CDiscoWndTest, PortInUseEndsTheWorker) {
    LogCapture log(2);
    int blocker = -1;
    bool taken = false;
    // The socket stays in the server's namespace after the thread that made it has ended, so it
    // goes on holding the port until the test closes it.
    ASSERT_TRUE(Lab().RunIn(NetnsLab::kServer, [&] {
        blocker = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in any = DiscoPhone::Address("0.0.0.0", kDiscoPort);
        taken = ::bind(blocker, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    }));
    ASSERT_TRUE(taken);
    EXPECT_TRUE(Start());  // the worker starts, then cannot bind
    EXPECT_TRUE(WaitUntil([&] { return log.Messages() == "discover bind error!\n"; }));
    EXPECT_FALSE(disco_.IsRunning());
    ::close(blocker);

    // A worker that ended on a failed bind must not block a later start.
    ASSERT_TRUE(StartAndWait());
    EXPECT_TRUE(AskPhone1().has_value());
}

}  // namespace
