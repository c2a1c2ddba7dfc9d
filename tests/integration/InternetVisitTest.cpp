#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <memory>

#include "InternetRig.h"
#include "RawHttp.h"
#include "ServerProcess.h"
#include "XServer.h"

namespace {

constexpr int kPort = 38206;

// The phone's whole visit from away: the program runs behind the real router with internet discovery
// and automatic sign-in on; the XMPP server and the phone are on the internet side.
class InternetVisitTest : public ::testing::Test {
protected:
    void SetUp() override { StartRig(true); }

    // The rig, the program's settings for it and a file to download; skipped where the rig cannot run.
    void StartRig(bool secureRouter) {
        if (const QString why = InternetRig::Unavailable(); !why.isEmpty())
            GTEST_SKIP() << "skipped: " << why.toStdString();
        ASSERT_TRUE(rig_.Start(secureRouter)) << rig_.Error().toStdString();
        env_.Configure("u", "pw", env_.Path("share"), kPort);
        const auto switched = env_.Run(rig_.ProgramOptions(), QByteArray(InternetRig::kPassword) + "\n");
        ASSERT_EQ(switched.exitCode, 0) << switched.err.constData();
        QFile file(env_.Path("share/hello.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("from the phone's side\n");
    }

    void TearDown() override {
        if (server_.state() == QProcess::NotRunning) return;
        Terminate(server_);
        if (!server_.waitForFinished(10000)) server_.kill();
        server_.waitForFinished(5000);
    }

    QByteArray DownloadThrough(const InternetRig::Info& info) {
        RawHttp http(info.httpPort, info.wanIp.toLatin1().constData());
        http.Send("GET /hello.txt HTTP/1.1\r\n" + BasicAuthorization("u", "pw") + "\r\n\r\n");
        return http.ReadResponse();
    }

    QString Seen() { return rig_.Phone().Lines().join(QLatin1Char('\n')); }

    // The Info document names the router's external address and the mapped port, a download through
    // them works, and a new WAN address at the router reaches the phone in a new document.
    void Visit() {
        int seen = 0;
        const InternetRig::Info first = rig_.NextInfo(seen, 45000);
        ASSERT_EQ(first.wanIp.toStdString(), "198.51.100.2")
            << Seen().toStdString() << server_.readAllStandardOutput().constData();
        ASSERT_EQ(first.httpPort, kPort);
        const QByteArray download = DownloadThrough(first);
        EXPECT_TRUE(download.startsWith("HTTP/1.1 200 OK\r\n")) << download.constData();
        EXPECT_TRUE(download.endsWith("\r\n\r\nfrom the phone's side\n"));

        ASSERT_TRUE(rig_.ChangeWanAddress(3));
        InternetRig::Info changed;
        do changed = rig_.NextInfo(seen, 30000);
        while (!changed.body.isEmpty() && changed.wanIp != QStringLiteral("198.51.100.3"));
        ASSERT_EQ(changed.wanIp.toStdString(), "198.51.100.3")
            << Seen().toStdString() << server_.readAllStandardOutput().constData();
        EXPECT_EQ(changed.httpPort, kPort);
        const QByteArray again = DownloadThrough(changed);
        EXPECT_TRUE(again.startsWith("HTTP/1.1 200 OK\r\n")) << again.constData();
    }

    InternetRig rig_;
    ServerEnvironment env_;
    std::unique_ptr<XServer> x_;  // outlives the program that shows its window there
    QProcess server_;
};

// The router's line goes down for a moment and comes back with the same address; the program also gets
// a new address on the LAN: each time the phone is told again where to find it, and the download works.
class InternetOutageTest : public InternetVisitTest {
protected:
    void SetUp() override {}  // the rig is started by each test, as it needs it
    void StartAll(bool secureRouter) {
        StartRig(secureRouter);
        if (HasFatalFailure() || IsSkipped()) return;
        env_.Start(server_, {"--headless"}, rig_.InPc());
        server_.setReadChannel(QProcess::StandardOutput);
        ASSERT_TRUE(WaitForOutput(server_, "Server Start")) << server_.readAllStandardError().constData();
        first_ = rig_.NextInfo(seen_, 45000);
        ASSERT_EQ(first_.wanIp.toStdString(), "198.51.100.2") << Seen().toStdString();
    }
    void ExpectInfoAgain() {
        const InternetRig::Info again = rig_.NextInfo(seen_, 30000);
        ASSERT_EQ(again.wanIp.toStdString(), "198.51.100.2")
            << Seen().toStdString() << server_.readAllStandardOutput().constData();
        const QByteArray download = DownloadThrough(again);
        EXPECT_TRUE(download.startsWith("HTTP/1.1 200 OK\r\n")) << download.constData();
    }

    int seen_ = 0;
    InternetRig::Info first_;
};

TEST_F(InternetOutageTest, ShortOutageWithTheSameAddressTellsThePhoneAgain) {
    StartAll(true);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(rig_.Router().WaitForEventSubscriber()) << rig_.Router().RouterLog();
    ASSERT_TRUE(rig_.Router().DropWanAddress(true));
    QThread::msleep(2000);  // the line stays down a moment
    ASSERT_TRUE(rig_.ChangeWanAddress(2));
    ExpectInfoAgain();
}

TEST_F(InternetOutageTest, NewAddressOfThisComputerTellsThePhoneAgain) {
    // This router lets the new address replace the mapping the old one left.
    StartAll(false);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(rig_.Router().MovePcAddress(20));
    ExpectInfoAgain();
    int ours = 0;
    for (const auto& m : rig_.Router().Mappings())
        ours += m.externalPort == kPort && m.client == "192.168.77.20";
    EXPECT_EQ(ours, 1);
}

TEST_F(InternetVisitTest, HeadlessProgramTellsThePhoneWhereToFindItAndServesThroughTheRouter) {
    env_.Start(server_, {"--headless"}, rig_.InPc());
    server_.setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(WaitForOutput(server_, "Server Start")) << server_.readAllStandardError().constData();
    Visit();
}

// The same visit with the program in its window, as a user starts it on a desktop: no tray, no session
// bus, only an X server the program reaches from behind the router.
TEST_F(InternetVisitTest, ProgramInItsWindowTellsThePhoneWhereToFindItAndServesThroughTheRouter) {
    if (!XServer::Available()) GTEST_SKIP() << "Xvfb is not installed";
    x_ = std::make_unique<XServer>();
    ASSERT_TRUE(x_->Start()) << x_->Error().toStdString();
    env_.Start(server_, {},
               rig_.InPc() + QStringList{"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_CURRENT_DESKTOP",
                                         "DISPLAY=" + x_->Display(), "QT_QPA_PLATFORM=xcb"});
    // Generous: on a loaded machine the sanitized program takes its time to map its window.
    ASSERT_FALSE(x_->WaitForWindow("Vellumport Server", 40000).isEmpty())
        << (server_.state() == QProcess::NotRunning
                ? "the program ended, status " + std::to_string(server_.exitCode())
                : std::string("the program runs"))
        << "\n"
        << server_.readAllStandardError().constData() << server_.readAllStandardOutput().constData();
    Visit();
}

}  // namespace
