#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <future>

#include "common/DefaultPort.h"
#include "PrivateBus.h"
#include "RawHttp.h"
#include "Waiting.h"
#include "http/CHttpServerWnd.h"
#include "platform/SleepInhibitor.h"

namespace {

// The login manager's inhibitor call: hands out the read end of a pipe and keeps the write end, so the
// test can tell when every copy of the lock has been closed.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLoginManager() override {
        if (writeEnd >= 0) ::close(writeEnd);
    }
    bool LockReleased() const {
        pollfd check{writeEnd, POLLOUT, 0};
        return ::poll(&check, 1, 0) == 1 && (check.revents & POLLERR);
    }
    int calls = 0;
    QString what, mode;
    int writeEnd = -1;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& inhibitWhat, const QString&, const QString&, const QString& inhibitMode) {
        ++calls;
        what = inhibitWhat;
        mode = inhibitMode;
        int ends[2];
        if (::pipe(ends) != 0) return {};
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = ends[1];
        QDBusUnixFileDescriptor lock(ends[0]);  // takes its own copy
        ::close(ends[0]);
        return lock;
    }
};

// Counts the server's reports; they arrive from the main thread and from connection threads.
struct CountedEvents : HttpServerEvents {
    void ServerStarted(uint16_t) override { ++started; }
    void ServerStopped() override { ++stopped; }
    void PhoneLoggedIn(uint32_t) override { ++loggedIn; }
    void PhoneLoggedOut(uint32_t) override { ++loggedOut; }
    std::atomic<int> started{0}, stopped{0}, loggedIn{0}, loggedOut{0};
};

class CHttpServerWndTest : public testing::Test {
protected:
    CHttpServerWndTest() {
        CUserConfigure account;
        account.userName = "u";
        account.password = "pw";
        current_.Set(account);
    }
    std::unique_ptr<CHttpServerWnd> MakeServer(SleepInhibitor* keepAwake = nullptr) {
        return std::make_unique<CHttpServerWnd>(
            current_, events_, keepAwake, [this] { return now_.load(); });
    }
    QByteArray Get(const QByteArray& target) {
        return "GET " + target + " HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\n\r\n";
    }

    QTemporaryDir share_;
    CurrentUser current_;
    std::atomic<uint32_t> now_{1000};
    CountedEvents events_;
};

TEST_F(CHttpServerWndTest, TakenPortMovesToTheDefaultRange) {
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t size = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &size);

    auto server = MakeServer();
    uint16_t port = ntohs(address.sin_port);
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    EXPECT_GE(port, kFirstDefaultPort);
    EXPECT_LE(port, kLastDefaultPort);
    EXPECT_EQ(server->ListeningPort(), port);
    uint16_t again = 0;
    EXPECT_FALSE(server->StartServer(again, share_.path()));  // already listening
    EXPECT_EQ(events_.started, 1);
    ::close(blocker);
}

TEST_F(CHttpServerWndTest, StopEndsConnectionsThatAreSending) {
    {
        QFile big(share_.filePath("big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(256LL << 20));
    }
    auto server = MakeServer();
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    // Clients that ask for a large file and never read: their threads wait in send.
    std::vector<std::unique_ptr<RawHttp>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawHttp>(port));
        ASSERT_TRUE(clients.back()->Send(Get("/big.bin")));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return server->ConnectionCount() == 3 && server->ActiveClientCount() == 1; }));
    QThread::msleep(300);

    QElapsedTimer stopping;
    stopping.start();
    server->StopServer();
    EXPECT_LT(stopping.elapsed(), 3000);
    EXPECT_EQ(server->ConnectionCount(), 0u);
    EXPECT_FALSE(server->IsListening());
    EXPECT_EQ(events_.stopped, 1);
    server->StopServer();  // stopping twice reports once
    EXPECT_EQ(events_.stopped, 1);
    EXPECT_TRUE(server->HasActiveClients()) << "the phones stay known until they go idle";
}

TEST_F(CHttpServerWndTest, KeepsTheComputerAwakeWhilePhonesAreActive) {
    PrivateBus bus;
    if (!bus.Available()) GTEST_SKIP() << "skipped: needs dbus-daemon";
    FakeLoginManager login;
    QDBusConnection loginBus = bus.Connect("fake-login");
    ASSERT_TRUE(loginBus.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(loginBus.registerObject("/org/freedesktop/login1", &login, QDBusConnection::ExportAllSlots));

    SleepInhibitor keepAwake(bus.Connect("server"));
    auto server = MakeServer(&keepAwake);
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    QFile(share_.filePath("a.txt")).open(QIODevice::WriteOnly);

    for (int i = 0; i < 2; ++i) {  // two connections of one phone: one lock
        // The client waits on its own thread while this one accepts.
        auto answer = std::async(std::launch::async, [&] {
            RawHttp http(port);
            http.Send(Get("/a.txt"));
            return http.ReadResponse();
        });
        ASSERT_TRUE(ProcessEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_TRUE(answer.get().startsWith("HTTP/1.1 200 OK"));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return keepAwake.IsHeld(); }));
    EXPECT_EQ(login.calls, 1);
    EXPECT_EQ(login.what, "sleep");
    EXPECT_EQ(login.mode, "block");
    EXPECT_FALSE(login.LockReleased());

    now_ += 300000;  // exactly 300 s: still active
    server->SweepIdleClients();
    EXPECT_TRUE(server->HasActiveClients());
    now_ += 1;
    server->SweepIdleClients();
    EXPECT_FALSE(server->HasActiveClients());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !keepAwake.IsHeld(); }));
    EXPECT_TRUE(login.LockReleased());
    EXPECT_EQ(events_.loggedIn, 1);
    EXPECT_EQ(events_.loggedOut, 1);
}

TEST_F(CHttpServerWndTest, WithoutLoginManagerItSaysSoOnceAndServesOn) {
    PrivateBus bus;
    if (!bus.Available()) GTEST_SKIP() << "skipped: needs dbus-daemon";
    SleepInhibitor keepAwake(bus.Connect("server"));
    int unavailable = 0;
    QObject::connect(&keepAwake, &SleepInhibitor::Unavailable, [&] { ++unavailable; });
    keepAwake.SetWanted(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return unavailable == 1; }));
    keepAwake.SetWanted(false);
    keepAwake.SetWanted(true);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(unavailable, 1);
    EXPECT_FALSE(keepAwake.IsHeld());
}

}  // namespace

#include "CHttpServerWndTest.moc"
