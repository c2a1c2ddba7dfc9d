#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include "FakeSignInHub.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "ProsodyRig.h"
#include "Waiting.h"
#include "XmppPhone.h"
#include "app/XmppSignIn.h"
#include "xmpp/XmppStatus.h"

namespace {

const char kJid[] = "user@example.test";
// The & and < have a meaning in XML, so a password copied into markup without escaping would show
// up as a failed sign-in.
const char kPassword[] = "s3cret&<pw";
// Must agree with the fixture's defaults: the name and port come from the callbacks in
// Dependencies, WanIp from wan_, and both MACs from HomeAdapter, written as lower-case hex without
// separators.
const char kDocument[] =
    "<Info><Capability>1</Capability><Name>HOMEPC</Name><WanIp>203.0.113.7</WanIp><HttpPort>38204</HttpPort>"
    "<Mac>001122334455</Mac><RouterMac>66778899aabb</RouterMac></Info>";

// Of these values only the two MACs appear in kDocument. The type and address decide the
// mapping-failed test, which overwrites them case by case.
AdapterEntry HomeAdapter() {
    AdapterEntry entry;
    entry.type = IF_TYPE_ETHERNET_CSMACD;
    entry.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    entry.address = "192.168.1.20";
    entry.gateway = "192.168.1.1";
    entry.gatewayMac = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    return entry;
}

// The world around the sign-in control: the port mapping, the network and the window, all as plain
// values the test sets.
class XmppSignInTest : public testing::Test {
protected:
    // Until a test names another service, the control points at a loopback port where nothing
    // listens, so a worker can start but finds no server. The "Down" case below relies on this.
    XmppSignInTest() : control_(Dependencies()) { control_.SetService(ServiceFor(UnusedLoopbackPort()), {}); }

    XmppSignInDependencies Dependencies() {
        return XmppSignInDependencies{
            clock_,
            hub_,
            [this] { return upnpState_; },
            [this] { return upnpRunning_; },
            [this] { return wan_; },
            [this] { ++routerChecks_; },
            [this] { return gateway_; },
            [this](const std::string&) { return adapter_; },
            [this] { return internet_; },
            [] { return QStringLiteral("HOMEPC"); },
        };
    }
    static QString ServiceFor(uint16_t port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

    // Moves the clock and lets queued reports and requests run.
    void Advance(int ms) {
        clock_.Advance(ms);
        Settle();
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    bool WaitForState(XmppState state, int timeoutMs = 10000) {
        return ProcessEventsUntil([&] { return control_.SignInState() == state; }, timeoutMs);
    }
    static int Count(const std::string& log, const std::string& needle) {
        int count = 0;
        for (size_t at = 0; (at = log.find(needle, at)) != std::string::npos; ++at) ++count;
        return count;
    }
    static int Tries(const std::string& log) { return Count(log, "xmpp_login: try"); }

    ManualClock clock_;
    FakeSignInHub hub_;  // the log rows, the status pane and the port mapping's starts
    UPnPMappingState upnpState_ = UPnPMappingState::Mapped;
    bool upnpRunning_ = true;
    std::optional<Ipv4Address> wan_ = Ipv4Address::Parse("203.0.113.7");
    int routerChecks_ = 0;  // how often the router was asked at once whether its address changed
    QString gateway_ = QStringLiteral("192.168.1.1");
    std::optional<AdapterEntry> adapter_ = HomeAdapter();
    bool internet_ = true;
    XmppSignIn control_;
};

TEST_F(XmppSignInTest, UnreachableInternetIsPolledWithoutUsingAttempts) {
    LogCapture log(3);
    internet_ = false;
    control_.AcceptAccount(kJid, kPassword, true);
    EXPECT_FALSE(control_.HasWorker());
    EXPECT_TRUE(control_.ConnectionTimerArmed());
    // Each poll finds no internet and arms the timer again. Three full periods pass and the
    // attempts are still at kAttempts, because an attempt is spent only when a worker starts.
    for (int i = 0; i < 3; ++i) Advance(XmppSignIn::kConnectionTimerMs);
    EXPECT_FALSE(control_.HasWorker());
    EXPECT_EQ(control_.AttemptsLeft(), XmppSignIn::kAttempts);
    EXPECT_NE(log.Messages().find("The internet connection is not established 0\n"), std::string::npos);

    internet_ = true;
    // Counted from the third poll: the restored internet goes unnoticed until the period's last
    // millisecond, since the control asks only when its timer fires.
    Advance(XmppSignIn::kConnectionTimerMs - 1);
    EXPECT_FALSE(control_.HasWorker());
    Advance(1);
    EXPECT_TRUE(control_.HasWorker());
    EXPECT_EQ(control_.AttemptsLeft(), XmppSignIn::kAttempts - 1);
    // The two timers take turns: polling for the internet ends once a worker runs, and the login
    // timer now watches that attempt.
    EXPECT_FALSE(control_.ConnectionTimerArmed());
    EXPECT_TRUE(control_.LoginTimerArmed());
}

struct RefusingServer {
    const char* name;
    bool running;  // false: nothing listens on the port
    ProsodyOptions options;
    const char* password;
};

// WithParamInterface adds the parameter to the existing fixture, so these cases share the control
// and the fake surroundings of the plain tests.
class XmppSignInRefusedTest : public XmppSignInTest, public testing::WithParamInterface<RefusingServer> {};

TEST_P(XmppSignInRefusedTest, ServerThatNeverOpensCostsFiveAttemptsTenSecondsApart) {
    const RefusingServer& server = GetParam();
    std::optional<ProsodyRig> rig;
    if (server.running) {
        const QString why = ProsodyRig::Unavailable();
        if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
        rig.emplace(server.options);
        ASSERT_TRUE(rig->Register("user", kPassword) && rig->Start()) << rig->Error().toStdString();
        control_.SetService(ServiceFor(rig->Port()), rig->CaFile());
    }
    LogCapture log(4);
    control_.AcceptAccount(kJid, QString::fromUtf8(server.password), true);
    for (int attempt = 1; attempt <= XmppSignIn::kAttempts; ++attempt) {
        // Each attempt's own worker ends before its timer is due.
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return Count(log.Messages(), "XMPP State: 4\n") == attempt; }, 10000))
            << attempt;
        EXPECT_EQ(control_.AttemptsLeft(), XmppSignIn::kAttempts - attempt);
        // A failed sign-in waits for its timer: nothing happens before the ten seconds are up.
        Advance(XmppSignIn::kLoginTimerMs - 1);
        EXPECT_EQ(Tries(log.Messages()), attempt);
        Advance(1);
    }
    // After the fifth the last worker stays, and no timer brings another.
    EXPECT_EQ(Tries(log.Messages()), XmppSignIn::kAttempts);
    EXPECT_TRUE(control_.HasWorker());
    EXPECT_EQ(control_.AttemptsLeft(), 0);
    EXPECT_EQ(clock_.Pending(), 0);
    Advance(60000);
    EXPECT_EQ(Tries(log.Messages()), XmppSignIn::kAttempts);
    EXPECT_NE(log.Messages().find("xmpp_login: try 0\n"), std::string::npos);
}

// The server is absent, or it runs and the sign-in fails for one of three reasons; the control
// must retry alike in all four cases. The name of each case becomes part of the test's name, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Servers, XmppSignInRefusedTest,
    testing::Values(
        RefusingServer{"Down", false, {}, kPassword}, RefusingServer{"WrongPassword", true, {}, "wrong"},
        RefusingServer{"NoStarttls", true, {false, ProsodyOptions::Sasl::Both, false}, kPassword},
        RefusingServer{
            "CertificateForAnotherName", true, {true, ProsodyOptions::Sasl::Both, true}, kPassword}),
    [](const testing::TestParamInfo<RefusingServer>& info) { return std::string(info.param.name); });

TEST_F(XmppSignInTest, AccountWithoutAutoSignInOrMappingDoesNotSignIn) {
    control_.AcceptAccount(kJid, kPassword, false);
    EXPECT_FALSE(control_.HasWorker());
    EXPECT_EQ(hub_.upnpStarts, 0);

    // Not mapped yet: the mapping starts, and the sign-in waits for its result.
    upnpState_ = UPnPMappingState::Failed;
    upnpRunning_ = false;
    control_.AcceptAccount(kJid, kPassword, true);
    EXPECT_FALSE(control_.HasWorker());
    EXPECT_EQ(hub_.upnpStarts, 1);
    control_.AfterServerStart(true);  // exiting: nothing starts
    EXPECT_EQ(hub_.upnpStarts, 1);
    control_.AfterServerStart(false);
    EXPECT_EQ(hub_.upnpStarts, 2);
    upnpRunning_ = true;
    control_.AfterServerStart(false);
    EXPECT_EQ(hub_.upnpStarts, 2);
}

TEST_F(XmppSignInTest, MappingSucceededSignsInOneSecondLater) {
    control_.AcceptAccount(kJid, kPassword, false);
    control_.OnMapped();
    Advance(XmppSignIn::kSignInWaitMs);
    EXPECT_FALSE(control_.HasWorker()) << "auto sign-in is off";

    upnpState_ = UPnPMappingState::Failed;
    control_.AcceptAccount(kJid, kPassword, true);
    control_.OnMapped();
    Advance(XmppSignIn::kSignInWaitMs - 1);
    EXPECT_FALSE(control_.HasWorker());
    Advance(1);
    EXPECT_TRUE(control_.HasWorker());
    EXPECT_EQ(control_.AttemptsLeft(), XmppSignIn::kAttempts - 1);
}

TEST_F(XmppSignInTest, StopDuringTheWaitCancelsTheSignIn) {
    upnpState_ = UPnPMappingState::Failed;
    control_.AcceptAccount(kJid, kPassword, true);
    control_.OnMapped();
    control_.OnServerStop();
    Advance(XmppSignIn::kSignInWaitMs * 5);
    EXPECT_FALSE(control_.HasWorker());
}

TEST_F(XmppSignInTest, ExternalAddressChangeWhileMapped) {
    control_.AcceptAccount(kJid, kPassword, true);
    ASSERT_TRUE(control_.HasWorker());
    // To address 0: the worker stops and stays stopped.
    control_.OnExternalAddress(Ipv4Address());
    EXPECT_FALSE(control_.HasWorker());
    Advance(XmppSignIn::kSignInWaitMs * 5);
    EXPECT_FALSE(control_.HasWorker());
    // To a new address: a fresh sign-in a second later.
    control_.OnExternalAddress(Ipv4Address::FromNetworkOrder(0x07007166));
    EXPECT_FALSE(control_.HasWorker());
    Advance(XmppSignIn::kSignInWaitMs);
    EXPECT_TRUE(control_.HasWorker());
    EXPECT_EQ(control_.AttemptsLeft(), XmppSignIn::kAttempts - 1);
    // Not mapped: an address report changes nothing.
    upnpState_ = UPnPMappingState::Failed;
    control_.OnExternalAddress(Ipv4Address::FromNetworkOrder(0x08007166));
    EXPECT_TRUE(control_.HasWorker());
    control_.OnGatewayLost();
    EXPECT_FALSE(control_.HasWorker());
}

TEST_F(XmppSignInTest, MappingFailedSignsInAtOnceOnlyOnAPppAddress) {
    struct Case {
        uint32_t type;
        const char* address;
        bool signsIn;
    } cases[] = {
        {IF_TYPE_PPP, "198.51.100.20", true},
        {IF_TYPE_PPP, "0.0.0.0", false},
        {IF_TYPE_ETHERNET_CSMACD, "198.51.100.20", false},
    };
    upnpState_ = UPnPMappingState::Failed;
    control_.AcceptAccount(kJid, kPassword, true);
    for (const Case& c : cases) {
        control_.StopXmppWorker();
        adapter_->type = c.type;
        adapter_->address = c.address;
        control_.OnMappingFailed();
        EXPECT_EQ(control_.HasWorker(), c.signsIn) << c.type << " " << c.address;
    }
    adapter_.reset();
    control_.StopXmppWorker();
    control_.OnMappingFailed();
    EXPECT_FALSE(control_.HasWorker());
}

// With a real server and the phone's stand-in.
class XmppSignInServerTest : public XmppSignInTest {
protected:
    static void SetUpTestSuite() {
        if (!ProsodyRig::Unavailable().isEmpty() || !XmppPhone::Unavailable().isEmpty()) return;
        rig_ = new ProsodyRig();
        if (!rig_->Register("user", kPassword) || !rig_->Register("stranger", kPassword) || !rig_->Start())
            error_ = rig_->Error().toStdString();
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    void SetUp() override {
        const QString why = ProsodyRig::Unavailable() + XmppPhone::Unavailable();
        if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();
        ASSERT_TRUE(error_.empty()) << error_;
        control_.SetService(ServiceFor(rig_->Port()), rig_->CaFile());
    }
    // Waits until the phone has `count` messages, running this thread's events meanwhile.
    QList<XmppPhone::Message> MessagesOf(XmppPhone& phone, int count, int timeoutMs = 5000) {
        QList<XmppPhone::Message> messages;
        ProcessEventsUntil(
            [&] {
                messages = phone.WaitForMessages(count, 20);
                return messages.size() >= count;
            },
            timeoutMs);
        return messages;
    }

    static ProsodyRig* rig_;
    static std::string error_;
};
ProsodyRig* XmppSignInServerTest::rig_ = nullptr;
std::string XmppSignInServerTest::error_;

TEST_F(XmppSignInServerTest, SignsInAndSendsThePhoneTheDocument) {
    LogCapture log(3);
    XmppPhone phone;
    ASSERT_TRUE(phone.Start("user@example.test/phone", kPassword, rig_->Port(), rig_->CaFile()));
    control_.AcceptAccount(kJid, kPassword, true);
    ASSERT_TRUE(WaitForState(XmppState::Open));
    EXPECT_TRUE(hub_.rows.contains("Internet login: user")) << hub_.rows.join('|').toStdString();
    EXPECT_TRUE(hub_.rows.contains("Signed in as user@example.test")) << hub_.rows.join('|').toStdString();
    EXPECT_EQ(hub_.pane.last(), true);

    auto messages = MessagesOf(phone, 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].body, kDocument);
    EXPECT_EQ(messages[0].from, "user@example.test/urServer");

    // Every update with status "0" gets a document; other states and texts get none.
    phone.Command("status 0");
    EXPECT_EQ(MessagesOf(phone, 2).size(), 2);
    phone.Command("status 1");
    phone.Command("offline");
    phone.Command("status 0");
    messages = MessagesOf(phone, 3);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[2].body, kDocument);
    ProcessEventsUntil([] { return false; }, 500);
    EXPECT_EQ(phone.WaitForMessages(4, 10).size(), 3);
    // Our own presence came back from the server as well, and was never answered.
    EXPECT_EQ(log.Messages().find("send xmpp: user@example.test/urServer"), std::string::npos);

    // The attempt succeeded: its timer ends the attempts instead of replacing the worker.
    Advance(XmppSignIn::kLoginTimerMs);
    EXPECT_EQ(control_.AttemptsLeft(), 0);
    EXPECT_TRUE(control_.HasWorker());
    EXPECT_EQ(control_.SignInState(), XmppState::Open);
}

TEST_F(XmppSignInServerTest, OnlyTheAccountsOwnAvailableResourceWithStatusZeroIsAnswered) {
    LogCapture log(3);
    control_.AcceptAccount(kJid, kPassword, true);
    ASSERT_TRUE(WaitForState(XmppState::Open));
    struct Case {
        const char* jid;
        const char* node;
        const char* domain;
        bool available;
        const char* status;
        bool answered;
    } cases[] = {
        {"other@example.test/phone", "other", "example.test", true, "0", false},
        {"user@other.test/phone", "user", "other.test", true, "0", false},
        {"user@example.test/gone", "user", "example.test", false, "0", false},
        {"user@example.test/urServer", "user", "example.test", true, "1", false},
        {"user@example.test/zero ", "user", "example.test", true, "0 ", false},
        {"user@example.test/tablet", "user", "example.test", true, "0", true},
    };
    for (const Case& c : cases) {
        XmppContact contact{c.jid, c.node, c.domain, "r", c.available, 0, XMPP_SHOW_ONLINE, c.status};
        control_.OnContact(contact);
        const bool sent = log.Messages().find(std::string("send xmpp: ") + c.jid + "\n") != std::string::npos;
        EXPECT_EQ(sent, c.answered) << c.jid;
    }
    // Without an adapter to report nothing is sent, and nothing is logged.
    adapter_.reset();
    XmppContact phone{"user@example.test/late", "user", "example.test", "late", true, 0,
                      XMPP_SHOW_ONLINE,         "0"};
    control_.OnContact(phone);
    EXPECT_EQ(log.Messages().find("user@example.test/late"), std::string::npos);
}

// Anyone on the server can send the signed-in resource a presence: a stranger's is neither kept nor
// answered, however often it comes; the account's own phone is.
TEST_F(XmppSignInServerTest, StrangersPresencesAreNeitherKeptNorAnswered) {
    control_.AcceptAccount(kJid, kPassword, true);
    ASSERT_TRUE(WaitForState(XmppState::Open));
    XmppPhone stranger;
    ASSERT_TRUE(stranger.Start("stranger@example.test/x", kPassword, rig_->Port(), rig_->CaFile()));
    for (int i = 0; i < 20; ++i)
        stranger.Command(QStringLiteral("to user@example.test/urServer %1").arg(i % 2));
    XmppPhone phone;
    ASSERT_TRUE(phone.Start("user@example.test/phone", kPassword, rig_->Port(), rig_->CaFile()));
    ASSERT_EQ(MessagesOf(phone, 1).size(), 1);
    EXPECT_EQ(control_.ContactCount(), 2u);  // the phone, and the server's own resource as it came back
    EXPECT_TRUE(stranger.WaitForMessages(1, 10).isEmpty());
    // A resource that goes leaves the table.
    phone.Command("offline");
    EXPECT_TRUE(ProcessEventsUntil([&] { return control_.ContactCount() == 1; }));
}

TEST_F(XmppSignInServerTest, LostConnectionSignsInAgainWithFiveAttempts) {
    ProsodyRig doomed;
    ASSERT_TRUE(doomed.Register("user", kPassword) && doomed.Start()) << doomed.Error().toStdString();
    control_.SetService(ServiceFor(doomed.Port()), doomed.CaFile());
    LogCapture log(4);
    control_.AcceptAccount(kJid, kPassword, true);
    ASSERT_TRUE(WaitForState(XmppState::Open));
    Advance(XmppSignIn::kLoginTimerMs);
    ASSERT_EQ(control_.AttemptsLeft(), 0);

    doomed.Kill();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Tries(log.Messages()) == 2; }, 10000));
    EXPECT_NE(log.Messages().find("OnXmppMsg: lost connection.\n"), std::string::npos);
    EXPECT_EQ(routerChecks_, 1) << "a new address at the router is looked for at once";
    EXPECT_EQ(control_.AttemptsLeft(), XmppSignIn::kAttempts - 1);
    EXPECT_TRUE(control_.HasWorker());
    EXPECT_EQ(hub_.pane.last(), false);
}

TEST_F(XmppSignInServerTest, StoppingTheServerEndsInternetDiscovery) {
    LogCapture log(3);
    control_.AcceptAccount(kJid, kPassword, true);
    ASSERT_TRUE(WaitForState(XmppState::Open));
    QElapsedTimer elapsed;
    elapsed.start();
    control_.OnServerStop();
    EXPECT_LT(elapsed.elapsed(), 1500);
    EXPECT_FALSE(control_.HasWorker());
    EXPECT_EQ(hub_.pane.last(), false);
    // The stopped worker's last report is no lost connection: nothing signs in again.
    ProcessEventsUntil([] { return false; }, 700);
    Advance(XmppSignIn::kLoginTimerMs * 2);
    EXPECT_FALSE(control_.HasWorker());
    EXPECT_EQ(Tries(log.Messages()), 1);

    control_.AcceptAccount(kJid, kPassword, true);
    ASSERT_TRUE(WaitForState(XmppState::Open));
    control_.OnSuspend();
    ProcessEventsUntil([] { return false; }, 700);
    EXPECT_FALSE(control_.HasWorker());
    EXPECT_EQ(hub_.pane.last(), false);
}

}  // namespace
