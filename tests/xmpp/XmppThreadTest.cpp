/*
 * Drives an XmppThread against real and scripted servers and checks the states it reports, from
 * Start through Opening to Open or Closed. The session tests share one Prosody server and the
 * variant tests start one each, while SilentTlsServer stalls a handshake on purpose. A test makes
 * a Worker, calls Login and then waits on its recorder, because the reports arrive on the worker's
 * thread. Tests that need Prosody or the phone are skipped where either is unavailable.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "LogCapture.h"
#include "ProsodyRig.h"
#include "Waiting.h"
#include "XmppPhone.h"
#include "XmppRecorder.h"
#include "xmpp/XmppThread.h"

namespace {

const char kUser[] = "user";
// Contains & and <, so a place that puts the password into XML without escaping it would fail to
// sign in.
const char kPassword[] = "s3cret&<pw";
// Has to agree with the user, domain and resource that LoginFor fills in.
const char kOwnJid[] = "user@example.test/urServer";
const char kPhoneJid[] = "user@example.test/phone";

// host is the XMPP domain the account belongs to, while serverHost and serverPort say where to
// connect. Tests that never complete a TLS handshake pass an empty caFile.
XmppLoginData LoginFor(uint16_t port, const QString& caFile, const char* password = kPassword) {
    XmppLoginData login;
    login.user = kUser;
    login.host = ProsodyRig::kDomain;
    login.password = password;
    login.resource = "urServer";
    login.serverHost = "127.0.0.1";
    login.serverPort = port;
    login.caFile = caFile.toStdString();
    return login;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Both
// reasons are empty when the peers can run, so their sum is empty only if neither is missing.
#define SKIP_WITHOUT_PEERS()                                                      \
    do {                                                                          \
        const QString why = ProsodyRig::Unavailable() + XmppPhone::Unavailable(); \
        if (!why.isEmpty()) GTEST_SKIP() << "skipped: " << why.toStdString();     \
    } while (0)

// A worker with its hook recorded, stopped at the end of the test.
struct Worker {
    explicit Worker(std::chrono::milliseconds loginLimit = XmppThread::kLoginLimit) : thread(loginLimit) {
        // Attaching after Start loses nothing, as a worker reports no state before Login.
        thread.Start();
        recorder.Attach(thread);
    }
    XmppRecorder recorder;  // outlives the thread, which reports until it has stopped
    XmppThread thread;
};

// One server with the account and the phone signed in, shared by the session tests.
class XmppSessionTest : public testing::Test {
protected:
    // Runs once before the first test of the suite. A failure is kept in setupError_, so that
    // SetUp fails each test with the reason instead of letting it use a server that is not up.
    // Without the peers rig_ stays null and SetUp skips.
    static void SetUpTestSuite() {
        if (!ProsodyRig::Unavailable().isEmpty() || !XmppPhone::Unavailable().isEmpty()) return;
        rig_ = new ProsodyRig();
        if (!rig_->Register(kUser, kPassword) || !rig_->Start()) {
            setupError_ = rig_->Error().toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    void SetUp() override {
        SKIP_WITHOUT_PEERS();
        ASSERT_TRUE(setupError_.empty()) << setupError_;
    }

    static ProsodyRig* rig_;
    static std::string setupError_;
};
ProsodyRig* XmppSessionTest::rig_ = nullptr;
std::string XmppSessionTest::setupError_;

TEST_F(XmppSessionTest, SignsInAndTradesPresenceAndChatWithThePhone) {
    XmppPhone phone;
    // The phone signs in first here, so the worker learns of a phone that was already present;
    // PhoneThatComesLaterIsReported covers the other order.
    ASSERT_TRUE(phone.Start(kPhoneJid, kPassword, rig_->Port(), rig_->CaFile()));
    Worker worker;
    worker.thread.Login(LoginFor(rig_->Port(), rig_->CaFile()));
    ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Open, 10000));
    EXPECT_EQ(worker.recorder.States(),
              (std::vector<XmppState>{XmppState::Start, XmppState::Opening, XmppState::Open}));
    EXPECT_EQ(worker.thread.BoundJid(), kOwnJid);

    // Our presence as the phone sees it: available, no show, priority -31, status "1".
    EXPECT_TRUE(phone.WaitForPresence(kOwnJid, "available - -31 \"1\"", 5000))
        << phone.Lines().join('\n').toStdString();
    EXPECT_TRUE(worker.recorder.WaitForPresence(
        [](const XmppStatus& s) {
            return s.jid == kPhoneJid && s.available && s.show == XMPP_SHOW_ONLINE && s.status == "0";
        },
        5000));

    phone.Command("away");
    // The recorder searches all presences kept so far, so the condition must be one the earlier
    // online presence does not meet.
    EXPECT_TRUE(worker.recorder.WaitForPresence(
        [](const XmppStatus& s) { return s.jid == kPhoneJid && s.show == XMPP_SHOW_AWAY; }, 5000));

    // Nothing moves on the connection now: a message posted must still leave at once.
    QThread::msleep(1500);
    // Must arrive character for character: the tags stay text and do not become elements, and
    // &amp; stays five characters instead of turning into &.
    const std::string text = "<Info>&amp; \"é\" <x/></Info>";
    QElapsedTimer sent;
    sent.start();
    worker.thread.SendChat(kPhoneJid, text);
    const auto messages = phone.WaitForMessages(1, 2000);
    ASSERT_EQ(messages.size(), 1) << phone.Lines().join('\n').toStdString();
    EXPECT_LT(sent.elapsed(), 1000);
    EXPECT_EQ(messages[0].body.toStdString(), text);
    EXPECT_EQ(messages[0].type, "normal");
    EXPECT_EQ(messages[0].from, kOwnJid);

    phone.Command("offline");
    EXPECT_TRUE(worker.recorder.WaitForPresence(
        [](const XmppStatus& s) { return s.jid == kPhoneJid && !s.available; }, 5000));

    worker.thread.Disconnect();
    ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Closed, 5000));
    // Stopped before the states are compared, so that a second Closed would already be in the
    // list.
    worker.thread.Stop();
    // The library's own end of the connection follows the forced 4 and must not repeat it.
    EXPECT_EQ(worker.recorder.States(), (std::vector<XmppState>{XmppState::Start, XmppState::Opening,
                                                                XmppState::Open, XmppState::Closed}));
}

TEST_F(XmppSessionTest, PhoneThatComesLaterIsReported) {
    Worker worker;
    worker.thread.Login(LoginFor(rig_->Port(), rig_->CaFile()));
    ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Open, 10000));
    XmppPhone phone;
    ASSERT_TRUE(phone.Start("user@example.test/later", kPassword, rig_->Port(), rig_->CaFile()));
    EXPECT_TRUE(worker.recorder.WaitForPresence(
        [](const XmppStatus& s) { return s.jid == "user@example.test/later" && s.status == "0"; }, 5000));
}

TEST_F(XmppSessionTest, TheLogNeverShowsThePassword) {
    // A server that offers PLAIN only: the password itself travels (in base64) in the <auth> element.
    ProsodyRig plainRig(ProsodyOptions{true, ProsodyOptions::Sasl::PlainOnly, false});
    ASSERT_TRUE(plainRig.Register(kUser, kPassword) && plainRig.Start()) << plainRig.Error().toStdString();
    LogCapture log(4);
    {
        // The inner scope ends the worker before the log is read, so the messages of its shutdown
        // are searched too.
        Worker worker;
        worker.thread.Login(LoginFor(plainRig.Port(), plainRig.CaFile()));
        ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Open, 10000));
        worker.thread.Disconnect();
    }
    const std::string messages = log.Messages();
    // Without this check a log that captured nothing would pass the searches below.
    ASSERT_NE(messages.find("mechanism=\"PLAIN\""), std::string::npos) << "the sign-in was not logged";
    // The explicit length is needed because the text begins with a zero byte: zero, four letters,
    // zero make 6. The password follows, as in a SASL PLAIN message.
    const QByteArray plain = QByteArray("\0user\0", 6) + kPassword;
    // Base64 packs three bytes into four characters, so leaving out the first byte changes the
    // whole encoded text; both forms are searched as well as the bare password.
    for (const QByteArray& secret : {QByteArray(kPassword), plain.toBase64(), plain.mid(1).toBase64()})
        EXPECT_EQ(messages.find(secret.toStdString()), std::string::npos) << secret.toStdString();
}

TEST_F(XmppSessionTest, ServerKilledMidSessionEndsInClosed) {
    // Has a server of its own, since killing the shared one would take it from the other session
    // tests.
    ProsodyRig doomed;
    ASSERT_TRUE(doomed.Register(kUser, kPassword) && doomed.Start()) << doomed.Error().toStdString();
    Worker worker;
    worker.thread.Login(LoginFor(doomed.Port(), doomed.CaFile()));
    ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Open, 10000));
    doomed.Kill();
    EXPECT_TRUE(worker.recorder.WaitForState(XmppState::Closed, 10000));
    EXPECT_EQ(worker.recorder.States(), (std::vector<XmppState>{XmppState::Start, XmppState::Opening,
                                                                XmppState::Open, XmppState::Closed}));
}

// One server setup, the password tried against it, and the state in which the sign-in must come to
// rest.
struct ServerCase {
    const char* name;
    ProsodyOptions options;
    const char* password;
    XmppState finalState;
};

class XmppServerVariantTest : public testing::TestWithParam<ServerCase> {};

TEST_P(XmppServerVariantTest, SignInEndsAsExpected) {
    SKIP_WITHOUT_PEERS();
    const ServerCase& c = GetParam();
    ProsodyRig rig(c.options);
    ASSERT_TRUE(rig.Register(kUser, kPassword) && rig.Start()) << rig.Error().toStdString();
    Worker worker;
    worker.thread.Login(LoginFor(rig.Port(), rig.CaFile(), c.password));
    ASSERT_TRUE(worker.recorder.WaitForState(c.finalState, 15000))
        << testing::PrintToString(worker.recorder.States());
    // A refused sign-in must not pass through Open on its way to Closed, nor report anyone's
    // presence.
    if (c.finalState == XmppState::Closed) {
        EXPECT_EQ(worker.recorder.States(),
                  (std::vector<XmppState>{XmppState::Start, XmppState::Opening, XmppState::Closed}));
        EXPECT_TRUE(worker.recorder.Presences().empty());
    }
}

// The three options vary one at a time: the first is false only for NoStarttls, the second picks
// the SASL mechanisms, and the third is true only for the certificate with another name.
// WrongPassword keeps the defaults, so the password alone is what fails there.
INSTANTIATE_TEST_SUITE_P(
    Servers, XmppServerVariantTest,
    testing::Values(
        // The library prefers SCRAM when offered and cannot be held to PLAIN; both must work.
        ServerCase{"ScramOnly", {true, ProsodyOptions::Sasl::ScramOnly, false}, kPassword, XmppState::Open},
        ServerCase{"PlainOnly", {true, ProsodyOptions::Sasl::PlainOnly, false}, kPassword, XmppState::Open},
        ServerCase{"WrongPassword", {}, "wrong", XmppState::Closed},
        // PLAIN in the clear would be accepted by this server; the client must refuse to go on.
        ServerCase{"NoStarttls", {false, ProsodyOptions::Sasl::Both, false}, kPassword, XmppState::Closed},
        ServerCase{"CertificateForAnotherName",
                   {true, ProsodyOptions::Sasl::Both, true},
                   kPassword,
                   XmppState::Closed}),
    [](const testing::TestParamInfo<ServerCase>& info) { return std::string(info.param.name); });

TEST(XmppThread, ServerDownEndsInClosed) {
    Worker worker;
    // Nothing listens on this port, so the connection attempt itself fails; Start and Opening are
    // still reported before Closed.
    worker.thread.Login(LoginFor(UnusedLoopbackPort(), {}));
    ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Closed, 10000));
    EXPECT_EQ(worker.recorder.States(),
              (std::vector<XmppState>{XmppState::Start, XmppState::Opening, XmppState::Closed}));
}

// Answers STARTTLS with <proceed/> and then stays silent: the TLS handshake never finishes.
class SilentTlsServer {
public:
    SilentTlsServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at zero, so bind picks a free one; getsockname then writes it into
        // address for Port() to hand out.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(listener_, 4);
        // The socket is already listening at this point, so a client that connects before the
        // thread reaches accept waits in the queue.
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting the listener down wakes an accept that no client ever answered, so the join can
    // end. A client still connected would hold Serve in recv; the tests declare the server before
    // the Worker, which is therefore destroyed first.
    ~SilentTlsServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t Port() const { return port_; }
    bool ClientLeft() const { return clientLeft_; }
    // The client has begun the TLS handshake: its first bytes after "proceed" arrived.
    bool InHandshake() const { return inHandshake_; }

private:
    // Handles a single client and then ends. A client that leaves early, or sends something else
    // and closes, falls through to the close at the end.
    void Serve() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        std::string seen;
        char buffer[4096];
        // Collects all input in seen, so a text split over two reads is still found. Returns false
        // once the client has closed or the read fails.
        auto readUntil = [&](const char* text) {
            while (seen.find(text) == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return false;
                seen.append(buffer, static_cast<size_t>(n));
            }
            return true;
        };
        // MSG_NOSIGNAL turns a write to a client that has gone into an error; otherwise SIGPIPE
        // would end the test program.
        auto send = [&](const std::string& text) { ::send(client, text.data(), text.size(), MSG_NOSIGNAL); };
        if (readUntil("<stream:stream")) {
            send(
                "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                "xmlns:stream='http://etherx.jabber.org/streams' from='example.test' id='x1' version='1.0'>"
                "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"
                "</stream:features>");
            // seen holds only what the client sent, so the word in the server's own offer above
            // cannot satisfy this search.
            if (readUntil("starttls")) {
                send("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
                while (::recv(client, buffer, sizeof buffer, 0) > 0) inHandshake_ = true;
                // Reached when recv returns zero or an error, which means the client's side of the
                // connection is gone.
                clientLeft_ = true;
            }
        }
        ::close(client);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    // Both flags are set on the server's thread and polled from the test's, hence atomic.
    std::atomic<bool> clientLeft_{false};
    std::atomic<bool> inHandshake_{false};
    std::thread thread_;
};

TEST(XmppThread, StalledHandshakeIsEndedByTheWatchdog) {
    SilentTlsServer server;
    // A limit of one second instead of the default keeps the test short.
    Worker worker(std::chrono::milliseconds(1000));
    QElapsedTimer elapsed;
    elapsed.start();
    worker.thread.Login(LoginFor(server.Port(), {}));
    ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Closed, 10000));
    // The lower bound shows that the time limit ended the sign-in and not an early failure; 900
    // leaves some slack below 1000.
    EXPECT_GE(elapsed.elapsed(), 900);
    EXPECT_EQ(worker.recorder.States(),
              (std::vector<XmppState>{XmppState::Start, XmppState::Opening, XmppState::Closed}));
    // The connection really went, not just the report.
    EXPECT_TRUE(WaitUntil([&] { return server.ClientLeft(); }, 2000));
}

TEST(XmppThread, StopWhileSigningInReturnsPromptly) {
    SilentTlsServer server;
    Worker worker;  // the watchdog's own limit is far away
    worker.thread.Login(LoginFor(server.Port(), {}));
    ASSERT_TRUE(worker.recorder.WaitForState(XmppState::Opening, 5000));
    // Opening alone does not show how far the connection has got. Waiting for the client's first
    // handshake bytes makes sure that Disconnect interrupts a handshake in progress.
    ASSERT_TRUE(WaitUntil([&] { return server.InHandshake(); }));
    QElapsedTimer elapsed;
    elapsed.start();
    worker.thread.Disconnect();
    worker.thread.Stop();
    EXPECT_LT(elapsed.elapsed(), 1500);
    // Closed must be reported by the time Stop returns, so it is read without waiting.
    EXPECT_EQ(worker.recorder.States().back(), XmppState::Closed);
}

TEST(XmppThread, StopWithoutLoginEndsAtOnce) {
    Worker worker;
    QElapsedTimer elapsed;
    elapsed.start();
    // No connection was ever begun, so there is nothing to close and not even a Closed report may
    // appear.
    worker.thread.Stop();
    EXPECT_LT(elapsed.elapsed(), 500);
    EXPECT_TRUE(worker.recorder.States().empty());
}

}  // namespace
