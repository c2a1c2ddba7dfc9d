#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <future>
#include <system_error>
#include <thread>

#include "LogCapture.h"
#include "ManualClock.h"
#include "PrivateBus.h"
#include "RawHttp.h"
#include "Waiting.h"
#include "common/DebugLog.h"
#include "common/DefaultPort.h"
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
    QDBusUnixFileDescriptor Inhibit(const QString& inhibitWhat, const QString&, const QString&,
                                    const QString& inhibitMode) {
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
    void PhoneLoggedIn(Ipv4Address) override { ++loggedIn; }
    void PhoneLoggedOut(Ipv4Address) override { ++loggedOut; }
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
    std::unique_ptr<CHttpServerWnd> MakeServer(SleepInhibitor* keepAwake = nullptr,
                                               HttpServerOptions options = {}) {
        return std::make_unique<CHttpServerWnd>(current_, events_, clock_, keepAwake, std::move(options));
    }
    QByteArray Get(const QByteArray& target) {
        return "GET " + target + " HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\n\r\n";
    }

    QTemporaryDir share_;
    CurrentUser current_;
    ManualClock clock_{1000};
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
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return server->ConnectionCount() == 3 && server->ActiveClientCount() == 1; }));
    // Each connection's thread is sending: the file's first bytes wait unread at its client.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->Unread() > 0; });
    }));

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

// A phone that stops reading a download holds its connection for the send time-out and its one retry,
// not longer, however the kernel lets a few bytes through now and then.
TEST_F(CHttpServerWndTest, APeerThatStopsReadingIsDroppedAfterTwoSendTimeOuts) {
    {
        QFile big(share_.filePath("big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(256LL << 20));
    }
    HttpServerOptions options;
    options.sendTimeoutMs = 1000;
    auto server = MakeServer(nullptr, options);
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    RawHttp client(port);
    ASSERT_TRUE(client.Send(Get("/big.bin")));
    ASSERT_TRUE(ProcessEventsUntil([&] { return server->ConnectionCount() == 1; }));
    QElapsedTimer held;
    held.start();
    EXPECT_TRUE(ProcessEventsUntil([&] { return server->ConnectionCount() == 0; }, 10000));
    EXPECT_LT(held.elapsed(), 3000) << "two send time-outs of 1 s, and the buffers filling";
}

// A connection that goes quiet is closed without an answer once the receive time-out given to the
// server has run out: before its first byte, inside a header, and between requests.
TEST_F(CHttpServerWndTest, QuietConnectionsAreClosedAfterTheReceiveTimeOut) {
    QFile(share_.filePath("a.txt")).open(QIODevice::WriteOnly);
    const QByteArray keepAliveGet =
        "GET /a.txt HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\nConnection: keep-alive\r\n\r\n";
    const struct {
        const char* name;
        QByteArray sent;
        QByteArray answerStart;
    } cases[] = {
        {"nothing sent", "", ""},
        {"header never ends", "GET /a.txt HTTP/1.1\n\n", ""},
        {"idle after an answer", keepAliveGet, "HTTP/1.1 200 OK\r\n"},
    };
    HttpServerOptions options;
    options.receiveTimeoutMs = 300;
    auto server = MakeServer(nullptr, options);
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    for (const auto& c : cases) {
        RawHttp http(port);
        ASSERT_TRUE(ProcessEventsUntil([&] { return server->ConnectionCount() == 1; })) << c.name;
        if (!c.sent.isEmpty()) {
            ASSERT_TRUE(http.Send(c.sent));
        }
        QElapsedTimer waited;
        waited.start();
        const QByteArray answer = http.ReadUntilClosed(3000);
        EXPECT_GE(waited.elapsed(), 250) << c.name;
        EXPECT_LT(waited.elapsed(), 2500) << c.name << ": closed by the time-out, not by the client's wait";
        EXPECT_TRUE(answer.startsWith(c.answerStart)) << c.name;
        if (c.answerStart.isEmpty()) {
            EXPECT_EQ(answer, QByteArray()) << c.name;
        }
        ASSERT_TRUE(ProcessEventsUntil([&] { return server->ConnectionCount() == 0; })) << c.name;
    }
}

// A picture maker that blocks until the test lets it go, as a long decode would.
class SlowPictures {
public:
    std::optional<DerivedPicture> Make(const std::string&, const std::string&) {
        ++entries_;
        entered_ = true;
        released_.wait();
        finished_ = true;
        return std::nullopt;
    }
    bool Entered() const { return entered_; }
    int Entries() const { return entries_; }
    bool Finished() const { return finished_; }
    void Release() { release_.set_value(); }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::atomic<bool> entered_{false}, finished_{false};
    std::atomic<int> entries_{0};
};

class StuckConnectionTest : public CHttpServerWndTest {
protected:
    // Starts a server whose stop waits 200 ms per connection, and one connection stuck making a picture.
    void StartStuckConnection() {
        HttpServerOptions options;
        options.abortWaitMs = 200;
        options.makeDerivedImage = [this](const std::string& path, const std::string& temp, PictureAbort&) {
            return pictures_.Make(path, temp);
        };
        server_ = MakeServer(nullptr, options);
        uint16_t port = 0;
        ASSERT_TRUE(server_->StartServer(port, share_.path()));
        QFile(share_.filePath("a.jpg")).open(QIODevice::WriteOnly);
        client_ = std::make_unique<RawHttp>(port);
        ASSERT_TRUE(client_->Send(Get("/a.jpg/.thumbnail")));
        ASSERT_TRUE(ProcessEventsUntil([&] { return pictures_.Entered(); }));
    }
    // Stops the server; the stuck connection outlasts the stop's wait.
    void StopWithinTheWait() {
        QElapsedTimer stopping;
        stopping.start();
        server_->StopServer();
        EXPECT_GE(stopping.elapsed(), 200);
        EXPECT_LT(stopping.elapsed(), 2000);
        EXPECT_EQ(events_.stopped, 1);
        EXPECT_EQ(server_->ConnectionCount(), 0u);
        EXPECT_EQ(server_->LingeringCount(), 1u);
        EXPECT_FALSE(pictures_.Finished());
    }

    SlowPictures pictures_;
    std::unique_ptr<CHttpServerWnd> server_;
    std::unique_ptr<RawHttp> client_;
};

TEST_F(StuckConnectionTest, DestroyingTheServerWaitsForAThreadThatOutlastedTheStop) {
    ASSERT_NO_FATAL_FAILURE(StartStuckConnection());
    StopWithinTheWait();
    // The step ends while the server is being destroyed: the thread still uses the server then. The
    // destructor says in the log when it begins to wait for the thread.
    LogCapture log(kDebugEvents);
    auto releaser = std::async(std::launch::async, [this, &log] {
        const bool destructorWaits = WaitUntil(
            [&] { return log.Messages().find("waiting for a connection thread") != std::string::npos; });
        pictures_.Release();
        return destructorWaits;
    });
    server_.reset();
    EXPECT_TRUE(pictures_.Finished());
    EXPECT_TRUE(releaser.get()) << "released only after the destructor began to wait";
    EXPECT_TRUE(client_->WaitForClose(1000));
}

TEST_F(StuckConnectionTest, AThreadThatOutlastedTheStopIsJoinedWhenItEnds) {
    ASSERT_NO_FATAL_FAILURE(StartStuckConnection());
    StopWithinTheWait();
    pictures_.Release();
    EXPECT_TRUE(ProcessEventsUntil([&] { return server_->LingeringCount() == 0; }));
    EXPECT_TRUE(pictures_.Finished());
    EXPECT_TRUE(client_->WaitForClose(1000));
}

// A stop aborts the picture a connection is making, and the connection ends within the stop's wait.
TEST_F(CHttpServerWndTest, StopAbortsAPictureBeingMade) {
    std::atomic<bool> entered{false}, sawAbort{false};
    HttpServerOptions options;
    options.makeDerivedImage = [&](const std::string&, const std::string&, PictureAbort& abort) {
        entered = true;
        const QDeadlineTimer deadline(30000);  // a picture that would take far longer than the stop waits
        while (!abort.IsAborted() && !deadline.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sawAbort = abort.IsAborted();
        return std::optional<DerivedPicture>(DerivedPicture{});
    };
    auto server = MakeServer(nullptr, options);
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    QFile(share_.filePath("a.jpg")).open(QIODevice::WriteOnly);
    RawHttp client(port);
    ASSERT_TRUE(client.Send(Get("/.thumbnail/a.jpg")));
    ASSERT_TRUE(ProcessEventsUntil([&] { return entered.load(); }));
    server->StopServer();
    EXPECT_TRUE(sawAbort);
    EXPECT_EQ(server->LingeringCount(), 0u);
    EXPECT_TRUE(client.WaitForClose(1000));
}

// The stop tells every connection at once and waits for all of them together: three connections that
// never end take one wait, not three. It runs none of the thread's events meanwhile: a call queued before
// the stop runs after it, so no hub command or timer lands in the middle of a stop.
TEST_F(CHttpServerWndTest, StopWaitsOnceForAllConnectionsAndRunsNoEventsMeanwhile) {
    SlowPictures pictures;
    HttpServerOptions options;
    options.abortWaitMs = 600;
    options.makeDerivedImage = [&](const std::string& path, const std::string& temp, PictureAbort&) {
        return pictures.Make(path, temp);
    };
    auto server = MakeServer(nullptr, options);
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    QFile(share_.filePath("a.jpg")).open(QIODevice::WriteOnly);
    std::vector<std::unique_ptr<RawHttp>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<RawHttp>(port));
        ASSERT_TRUE(clients.back()->Send(Get("/a.jpg/.thumbnail")));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return pictures.Entries() == 3; }));

    bool queuedCallRan = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    QElapsedTimer stopping;
    stopping.start();
    server->StopServer();
    EXPECT_GE(stopping.elapsed(), 600);
    EXPECT_LT(stopping.elapsed(), 1500);
    EXPECT_FALSE(queuedCallRan) << "the stop ran the thread's events";
    EXPECT_EQ(events_.stopped, 1);
    EXPECT_EQ(server->LingeringCount(), 3u);
    EXPECT_TRUE(ProcessEventsUntil([&] { return queuedCallRan; }));
    pictures.Release();
    server.reset();
    EXPECT_TRUE(pictures.Finished());
}

// The listening socket queues as many connections as the system allows: a burst of connections is
// taken by the kernel even while the accept loop is busy, without a handshake sent again a second later.
TEST_F(CHttpServerWndTest, ABurstOfConnectionsIsQueuedWhileAcceptingWaits) {
    auto server = MakeServer();
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    constexpr int kBurst = 64;
    std::vector<int> sockets;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kBurst; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockets.push_back(fd);
    }
    // No events are handled: nothing is accepted, the connections wait in the queue.
    int established = 0;
    for (const int fd : sockets) {
        pollfd ready{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (::poll(&ready, 1, 300) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
            error == 0)
            ++established;
    }
    EXPECT_EQ(established, kBurst);
    for (const int fd : sockets) ::close(fd);
}

// A connection whose thread cannot be made is closed; the server goes on serving the next one.
TEST_F(CHttpServerWndTest, AConnectionWithoutAThreadIsClosedAndServingGoesOn) {
    QFile a(share_.filePath("a.txt"));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("hello");
    a.close();
    std::atomic<int> starts{0};
    HttpServerOptions options;
    options.startThread = [&](std::function<void()> run) {
        if (starts++ == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(run));
    };
    auto server = MakeServer(nullptr, options);
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    RawHttp refused(port);
    ASSERT_TRUE(ProcessEventsUntil([&] { return starts == 1; }));
    EXPECT_TRUE(refused.WaitForClose(2000));
    EXPECT_EQ(server->ConnectionCount(), 0u);
    RawHttp served(port);
    ASSERT_TRUE(served.Send(Get("/a.txt")));
    ASSERT_TRUE(ProcessEventsUntil([&] { return starts == 2; }));
    EXPECT_TRUE(served.ReadUntilClosed(3000).endsWith("\r\n\r\nhello"));
}

// Password guessing is slowed per address: the sixth failure within a minute is answered a second
// late, while another address logs in at once; the accept loop is never held.
TEST_F(CHttpServerWndTest, RepeatedFailedLoginsOfOneAddressAreAnsweredLate) {
    auto server = MakeServer();
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    const QByteArray guess = "GET /a.txt HTTP/1.1\r\n" + BasicAuthorization("u", "guess") + "\r\n\r\n";
    const auto exchange = [&](const char* source, const QByteArray& request) {
        return std::async(std::launch::async, [=] {
            RawHttp http(port, "127.0.0.1", source);
            http.Send(request);
            QElapsedTimer answered;
            answered.start();
            const QByteArray answer = http.ReadUntilClosed(5000);
            return std::pair{answer, answered.elapsed()};
        });
    };
    const auto wait = [](auto& pending) {
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return pending.get();
    };
    for (int i = 0; i < 5; ++i) {
        auto pending = exchange("127.0.0.2", guess);
        const auto [answer, elapsed] = wait(pending);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 401 ")) << i;
        EXPECT_LT(elapsed, 500) << i;
    }
    // The other address logs in while the sixth guess is being served.
    ASSERT_TRUE(ProcessEventsUntil([&] { return server->ConnectionCount() == 0; }));
    auto sixth = exchange("127.0.0.2", guess);
    ASSERT_TRUE(ProcessEventsUntil([&] { return server->ConnectionCount() == 1; }));
    QFile(share_.filePath("a.txt")).open(QIODevice::WriteOnly);
    auto other = exchange("127.0.0.3", Get("/a.txt"));
    const auto [otherAnswer, otherElapsed] = wait(other);
    EXPECT_TRUE(otherAnswer.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(otherElapsed, 500);
    EXPECT_NE(sixth.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the sixth guess is still held back";
    const auto [answer, elapsed] = wait(sixth);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 401 "));
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 3000);
}

// Guessing on many connections at once gains nothing: one address's logins are checked one per delay
// after the free ones, the attempts too far off are closed unanswered, and another address is served at
// once meanwhile.
TEST_F(CHttpServerWndTest, ParallelGuessesOfOneAddressAreCheckedOnePerDelay) {
    auto server = MakeServer();
    uint16_t port = 0;
    ASSERT_TRUE(server->StartServer(port, share_.path()));
    QFile(share_.filePath("a.txt")).open(QIODevice::WriteOnly);
    constexpr int kConnections = 30;
    const QByteArray guess = "GET /a.txt HTTP/1.1\r\n" + BasicAuthorization("u", "guess") + "\r\n\r\n";
    std::vector<std::future<QByteArray>> guesses;
    std::atomic<int> refused{0};
    for (int i = 0; i < kConnections; ++i)
        guesses.push_back(std::async(std::launch::async, [&] {
            RawHttp http(port, "127.0.0.1", "127.0.0.4");
            http.Send(guess);
            QByteArray answer = http.ReadUntilClosed(2500);
            if (answer.isEmpty()) ++refused;
            return answer;
        }));
    // A guess closed unanswered had its turn more than 30 s ahead: the turns of this address are all
    // taken, so any login of it that comes now waits beyond the guesses.
    ASSERT_TRUE(ProcessEventsUntil([&] { return refused > 0; }));
    // The right password among the guesses is no shortcut: it waits for its turn like them.
    auto right = std::async(std::launch::async, [&] {
        RawHttp http(port, "127.0.0.1", "127.0.0.4");
        http.Send(Get("/a.txt"));
        return http.ReadResponse(2000);
    });
    auto other = std::async(std::launch::async, [&] {
        RawHttp http(port, "127.0.0.1", "127.0.0.5");
        http.Send(Get("/a.txt"));
        QElapsedTimer answered;
        answered.start();
        const QByteArray answer = http.ReadResponse(3000);
        return std::pair{answer, answered.elapsed()};
    });
    const auto ready = [](auto& pending) {
        return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    ASSERT_TRUE(ProcessEventsUntil([&] { return ready(other); }));
    const auto [otherAnswer, otherElapsed] = other.get();
    EXPECT_TRUE(otherAnswer.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(otherElapsed, 500);
    int answered = 0;
    int unanswered = 0;
    for (auto& pending : guesses) {
        ASSERT_TRUE(ProcessEventsUntil([&] { return ready(pending); }, 10000));
        const QByteArray answer = pending.get();
        if (answer.startsWith("HTTP/1.1 401 ")) ++answered;
        if (answer.isEmpty()) ++unanswered;
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return ready(right); }));
    EXPECT_FALSE(right.get().startsWith("HTTP/1.1 200 OK\r\n"));
    // Five free, one at once, the next after a second: the rest wait beyond this window or are refused.
    EXPECT_GE(answered, 5);
    EXPECT_LE(answered, 7);
    EXPECT_GE(unanswered, kConnections - 12);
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
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_TRUE(answer.get().startsWith("HTTP/1.1 200 OK"));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return keepAwake.IsHeld(); }));
    EXPECT_EQ(login.calls, 1);
    EXPECT_EQ(login.what, "sleep");
    EXPECT_EQ(login.mode, "block");
    EXPECT_FALSE(login.LockReleased());

    clock_.Advance(300000);  // exactly 300 s, swept each second: still active
    EXPECT_TRUE(server->HasActiveClients());
    clock_.Advance(CHttpServerWnd::kSweepPeriodMs);  // the next sweep finds them idle
    EXPECT_FALSE(server->HasActiveClients());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !keepAwake.IsHeld(); }));
    EXPECT_TRUE(login.LockReleased());
    EXPECT_EQ(events_.loggedIn, 1);
    EXPECT_EQ(events_.loggedOut, 1);
}

TEST_F(CHttpServerWndTest, WithoutLoginManagerItSaysSoOnceAndServesOn) {
    PrivateBus bus;
    if (!bus.Available()) GTEST_SKIP() << "skipped: needs dbus-daemon";
    QDBusConnection serverBus = bus.Connect("server");
    SleepInhibitor keepAwake(serverBus);
    int unavailable = 0;
    QObject::connect(&keepAwake, &SleepInhibitor::Unavailable, [&] { ++unavailable; });
    keepAwake.SetWanted(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return unavailable == 1; }));
    keepAwake.SetWanted(false);
    keepAwake.SetWanted(true);
    // Replies on one connection arrive in order: once a call made after the second want is answered, the
    // answer to a second request would have been handled too.
    QDBusPendingCallWatcher roundTrip(serverBus.asyncCall(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping")));
    bool answered = false;
    QObject::connect(&roundTrip, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
    ASSERT_TRUE(ProcessEventsUntil([&] { return answered; }));
    EXPECT_EQ(unavailable, 1);
    EXPECT_FALSE(keepAwake.IsHeld());
}

}  // namespace

#include "CHttpServerWndTest.moc"
