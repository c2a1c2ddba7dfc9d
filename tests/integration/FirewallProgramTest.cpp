/*
 * Runs the built program's firewall switches and headless starts against a real firewalld and
 * checks the outcome from outside the program. The suite shares one FirewalldRig, whose bus
 * address goes into the environment for the programs started later. The tests ask firewalld itself
 * through their own FirewalldBackend, and the rig tries whether connections get through. Settings
 * live in a ServerEnvironment made anew for each test, while the firewall is shared, so TearDown
 * has to close what a test opened.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSettings>
#include <memory>

#include "FirewalldRig.h"
#include "ServerProcess.h"
#include "reach/Firewall.h"
#include "reach/FirewalldBackend.h"

namespace {

// The headless test also spells this port out as 40311 in the command it expects, so the two must
// change together.
constexpr uint16_t kPort = 40311;
constexpr uint16_t kOtherPort = 40312;

// The built program's firewall switches and start-up check against a confined firewalld, which the
// program finds through DBUS_SYSTEM_BUS_ADDRESS.
class FirewallProgramTest : public testing::Test {
protected:
    // Leaves rig_ null when the rig cannot be used here, and SetUp then skips each test with the
    // reason. A rig that is usable but fails to start is kept, so that SetUp can fail with its
    // error.
    static void SetUpTestSuite() {
        why_ = FirewalldRig::Unavailable();
        if (!why_.empty()) return;
        rig_ = std::make_unique<FirewalldRig>();
        if (rig_->Start()) qputenv("DBUS_SYSTEM_BUS_ADDRESS", rig_->BusAddress().toUtf8());
    }
    // The variable goes before the rig, so that nothing is pointed at a bus that has ended.
    static void TearDownTestSuite() {
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        rig_.reset();
    }

    void SetUp() override {
        if (!rig_) GTEST_SKIP() << "skipped: " << why_;
        ASSERT_TRUE(rig_->Error().empty()) << rig_->Error();
        firewall_ = std::make_unique<FirewalldBackend>(rig_->Bus());
    }
    // Runs after a skipped SetUp too, when firewall_ is still null. The removal must also succeed
    // when there is nothing to remove, as after the refused add.
    void TearDown() override {
        if (firewall_) {
            EXPECT_TRUE(Firewall_RemoveException(*firewall_));
        }
    }

    bool Opened(uint16_t port) { return Firewall_HasException(*firewall_, port); }
    static const FirewalldRig& Rig() { return *rig_; }

    ServerEnvironment env_;

private:
    static inline std::unique_ptr<FirewalldRig> rig_;
    static inline std::string why_;
    std::unique_ptr<FirewalldBackend> firewall_;
};

TEST_F(FirewallProgramTest, SwitchesAddMoveAndRemoveTheOpening) {
    // Stores the port in the settings; the -ADDFIREWALL runs without --port below take it from
    // there.
    ASSERT_EQ(env_.Run({"--port", QString::number(kPort)}).exitCode, 0);

    auto added = env_.Run({"-ADDFIREWALL"});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    EXPECT_TRUE(Opened(kPort));
    EXPECT_TRUE(Rig().TcpReaches(kPort));

    // The port given with the switch wins and is not stored.
    added = env_.Run({"-addfirewall", "--port", QString::number(kOtherPort)});
    ASSERT_EQ(added.exitCode, 0) << added.err.constData();
    // There is one opening at a time: adding 40312 also closes 40311.
    EXPECT_TRUE(Opened(kOtherPort));
    EXPECT_FALSE(Opened(kPort));
    EXPECT_EQ(QSettings(env_.SettingsFile(), QSettings::IniFormat).value("Config/HTTP_PORT").toInt(), kPort);

    // The switches work in lower case and without the dash as well, hence the different spellings
    // in this test.
    const auto removed = env_.Run({"REMOVEFIREWALL"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err.constData();
    EXPECT_FALSE(Opened(kOtherPort));
    EXPECT_FALSE(Rig().TcpReaches(kOtherPort));

    // Opens the stored port again so that the uninstall has something to close; otherwise the last
    // two checks would hold without it.
    ASSERT_EQ(env_.Run({"-ADDFIREWALL"}).exitCode, 0);
    ASSERT_TRUE(Opened(kPort));
    const auto uninstalled = env_.Run({"-UNINSTALL"});
    ASSERT_EQ(uninstalled.exitCode, 0) << uninstalled.err.constData();
    EXPECT_FALSE(Opened(kPort));
    EXPECT_FALSE(Rig().TcpReaches(kPort));
}

TEST_F(FirewallProgramTest, AddWithoutAnyPortIsRefused) {
    // Nothing has stored a port in this test's settings and none is given, so there is no port to
    // open.
    const auto added = env_.Run({"-ADDFIREWALL"});
    EXPECT_EQ(added.exitCode, 2);
    EXPECT_TRUE(added.err.contains("--port")) << added.err.constData();
}

// A headless start names the command that opens the firewall and changes nothing; once it is open, a
// phone in another namespace reaches the running server and the start says nothing more.
TEST_F(FirewallProgramTest, HeadlessStartShowsTheCommandThenThePhoneGetsThrough) {
    env_.Configure("u", "pw", env_.Path("shared"), kPort);
    // Put before the program's own command line, this runs the server behind the firewall, where
    // the peer's connections have to pass it.
    const QStringList inFirewalledNamespace{"ip", "netns", "exec",
                                            QString::fromStdString(Rig().FirewalledNamespace())};
    {
        QProcess server;
        env_.Start(server, {"--headless"}, inFirewalledNamespace);
        ASSERT_TRUE(WaitForOutput(server, "Server Start")) << server.readAllStandardError().constData();
        const QByteArray err = server.readAllStandardError();
        EXPECT_TRUE(err.contains("as root, this opens it: " + env_.Program().toUtf8() +
                                 " -ADDFIREWALL --port 40311\n"))
            << err.constData();
        EXPECT_EQ(err.count("-ADDFIREWALL"), 1);
        EXPECT_FALSE(Opened(kPort));
        EXPECT_FALSE(Rig().PeerConnects(kPort));
        Terminate(server);
        // The first server must have ended before the second starts. While it held the port, the
        // second would move to another one and the peer would not find it at kPort.
        ASSERT_TRUE(server.waitForFinished(8000));
    }
    ASSERT_EQ(env_.Run({"-ADDFIREWALL"}).exitCode, 0);
    QProcess server;
    env_.Start(server, {"--headless"}, inFirewalledNamespace);
    ASSERT_TRUE(WaitForOutput(server, "Server Start")) << server.readAllStandardError().constData();
    EXPECT_TRUE(Rig().PeerConnects(kPort));
    EXPECT_FALSE(server.readAllStandardError().contains("-ADDFIREWALL"));
    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(8000));
}

// Another program holds the configured port: the server listens on another one, and the opening it
// asks for is for that port.
TEST_F(FirewallProgramTest, PortTheServerMovedToIsTheOneOpened) {
    env_.Configure("u", "pw", env_.Path("shared"), kPort);
    // Opens the configured port first, so the server finds an opening that does not fit the port
    // it moves to.
    ASSERT_EQ(env_.Run({"-ADDFIREWALL"}).exitCode, 0);
    ASSERT_TRUE(Opened(kPort));
    const QString ns = QString::fromStdString(Rig().FirewalledNamespace());
    QProcess holder;
    holder.start("ip", {"netns", "exec", ns, "python3", "-c",
                        QStringLiteral("import socket,sys,time; s=socket.socket(); "
                                       "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1); "
                                       "s.bind(('0.0.0.0',%1)); s.listen(); print('held', flush=True); "
                                       "time.sleep(60)")
                            .arg(kPort)});
    // The script prints "held" after listen(), so the first output means the port is taken. A
    // server started earlier could still get it.
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().constData();
    QProcess server;
    env_.Start(server, {"--headless"}, {"ip", "netns", "exec", ns});
    ASSERT_TRUE(WaitForOutput(server, "Server Start")) << server.readAllStandardError().constData();
    const QByteArray out = server.readAllStandardOutput();
    const int at = out.indexOf("the server listens on port ");
    ASSERT_GE(at, 0) << out.constData();
    // 27 is the length of "the server listens on port ", so the text up to the next space is the
    // number. Text that is no number gives 0, which the next check catches.
    const int moved = out.mid(at + 27).split(' ').first().toInt();
    ASSERT_GT(moved, 0);
    ASSERT_NE(moved, kPort);
    QByteArray err;
    // The command may come after "Server Start" and in pieces, so what arrives is gathered in err,
    // for at most 50 rounds of up to 100 ms.
    for (int waited = 0; waited < 5000 && !err.contains("-ADDFIREWALL"); waited += 100) {
        server.waitForReadyRead(100);
        err += server.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("-ADDFIREWALL --port " + QByteArray::number(moved) + "\n")) << err.constData();
    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(8000));
    holder.kill();
    holder.waitForFinished(3000);
}

// pkexec finds the polkit action by the path it runs: the command names the program itself, also when
// the program was started through a link to it.
TEST_F(FirewallProgramTest, TheCommandNamesTheProgramNotALinkToIt) {
    env_.Configure("u", "pw", env_.Path("shared"), kPort);
    const QString link = env_.Path("server-link");
    ASSERT_TRUE(QFile::link(env_.Program(), link));
    // sh takes the link as $0 and the program's path as $1; after the shift "$@" still holds
    // --headless, and exec keeps the process that Terminate is to end.
    QProcess server;
    // The wrapper drops the program's own path that Start appends and runs the link instead.
    env_.Start(server, {"--headless"}, {"sh", "-c", "shift; exec \"$0\" \"$@\"", link});
    ASSERT_TRUE(WaitForOutput(server, "Server Start")) << server.readAllStandardError().constData();
    const QByteArray err = server.readAllStandardError();
    EXPECT_TRUE(err.contains("this opens it: " + env_.Program().toUtf8() + " -ADDFIREWALL"))
        << err.constData();
    EXPECT_FALSE(err.contains("server-link")) << err.constData();
    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(8000));
}

}  // namespace
