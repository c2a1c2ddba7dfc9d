#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <list>

#include "RawHttp.h"
#include "ServerProcess.h"
#include "Waiting.h"
#include "XServer.h"

// The program on a real X server (Xvfb) with a window manager (icewm) whose notification area comes
// only after the program has started, as when a session starts programs before its panel.
namespace {

class DesktopProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!XServer::Available()) GTEST_SKIP() << "Xvfb is not installed";
        for (const char* tool : {"icewm", "xdotool", "xprop", "xwininfo"})
            ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
                << tool << " is missing: scripts/install-deps --test installs it";

        ASSERT_TRUE(x_.Start()) << x_.Error().toStdString();

        // The window manager's settings: one set without a task bar (so no notification area), one with.
        QDir(env_.Root()).mkpath("icewm");
        WritePreferences("no-tray", "ShowTaskBar=0\n");
        WritePreferences("tray", "ShowTaskBar=1\nTaskBarShowTray=1\nTaskBarShowClock=0\n");
    }

    void TearDown() override {
        Terminate(server_);
        server_.waitForFinished(8000);
        for (QProcess& process : windowManagers_) {
            process.kill();
            process.waitForFinished();
        }
    }

    void WritePreferences(const QString& name, const QByteArray& text) {
        QFile file(env_.Path("icewm/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Starts icewm with the named preferences, taking over from the one running, if any.
    QProcess& StartWindowManager(const QString& preferences) {
        QProcess& windowManager = windowManagers_.emplace_back();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x_.Display());
        env.insert("HOME", env_.Path("home"));
        env.insert("ICEWM_PRIVCFG", env_.Path("icewm"));
        windowManager.setProcessEnvironment(env);
        windowManager.start("icewm", {"--replace", "-c", env_.Path("icewm/" + preferences)});
        return windowManager;
    }

    QByteArray X(const QString& program, const QStringList& arguments) { return x_.Run(program, arguments); }

    // The window's state as the window manager keeps it: "Normal", "Iconic" (minimised) or
    // "Withdrawn" (hidden; an unmapped window may also lose the property).
    QByteArray WindowState() {
        const QByteArray text = X("xprop", {"-id", window_, "WM_STATE"});
        const int at = text.indexOf("window state: ");
        if (at < 0) return "Withdrawn";
        return text.mid(at + 14).split('\n').first().trimmed();
    }
    bool Mapped() { return X("xwininfo", {"-id", window_}).contains("Map State: IsViewable"); }
    bool WaitForState(const QByteArray& state) {
        return WaitUntil([&] { return WindowState() == state; }, 5000);
    }

    // The tray icon: the window embedded in the window manager's notification area, which holds nothing
    // else; empty while there is none.
    QString TrayIcon() {
        const QByteArray tree = X("xwininfo", {"-root", "-tree"});
        const int name = tree.indexOf("\"SystemTray\"");
        if (name < 0) return {};
        const QByteArray area = tree.left(name).split('\n').last().trimmed();
        for (const QByteArray& line :
             X("xwininfo", {"-children", "-id", QString::fromLatin1(area)}).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.startsWith("0x")) return QString::fromLatin1(trimmed.split(' ').first());
        }
        return {};
    }

    // The window manager's close box, by its keyboard shortcut.
    void PressCloseBox() {
        X("xdotool",
          {"windowactivate", "--sync", QString::fromLatin1(window_), "key", "--clearmodifiers", "alt+F4"});
    }

    // Starts the program with a window on the private display. Qt's D-Bus thread leaves the D-Bus
    // library's read buffer behind when a program with a window ends; the leak checker is told so,
    // and only that.
    void StartWithWindow(QProcess& process, const QStringList& arguments = {}) {
        QFile suppressions(env_.Path("lsan-suppressions"));
        if (suppressions.open(QIODevice::WriteOnly)) suppressions.write("leak:libdbus-1.so\n");
        env_.Start(process, arguments,
                   {"env", "DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb",
                    "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions.fileName()});
    }

    XServer x_;
    ServerEnvironment env_;
    std::list<QProcess> windowManagers_;
    QProcess server_;
    QByteArray window_;
};

TEST_F(DesktopProgram, TrayIconComesWithALateNotificationAreaAndDecidesWhatTheCloseBoxDoes) {
    env_.Configure("alice", "secret", env_.Path("shared"), FreePort());
    QProcess& withoutTray = StartWindowManager("no-tray");
    ASSERT_FALSE(withoutTray.waitForFinished(500)) << withoutTray.readAllStandardError().constData();

    // The program under this display and no session bus, so its icon can only go to the X notification area.
    env_.Start(server_, {},
               {"env", "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "XDG_CURRENT_DESKTOP",
                "DISPLAY=" + x_.Display(), "QT_QPA_PLATFORM=xcb"});
    window_ = x_.WaitForWindow("Vellumport Server", 10000);
    ASSERT_FALSE(window_.isEmpty()) << server_.readAllStandardError().constData();
    server_.setReadChannel(QProcess::StandardError);
    EXPECT_TRUE(WaitForOutput(server_, "no notification area yet", 2000));

    // No notification area: the close box minimises, so the window stays reachable from the task list.
    PressCloseBox();
    EXPECT_TRUE(WaitForState("Iconic")) << WindowState().constData();
    EXPECT_EQ(server_.state(), QProcess::Running);

    X("xdotool", {"windowactivate", "--sync", QString::fromLatin1(window_)});
    ASSERT_TRUE(WaitForState("Normal")) << WindowState().constData();

    // The panel arrives; the program's retry finds it within a few seconds.
    StartWindowManager("tray");
    ASSERT_TRUE(WaitUntil([&] { return !TrayIcon().isEmpty(); }, 5000))
        << X("xwininfo", {"-root", "-tree"}).constData();
    ASSERT_TRUE(WaitForState("Normal")) << WindowState().constData();

    // With the icon the close box hides the window, and the program keeps running.
    PressCloseBox();
    EXPECT_TRUE(WaitForState("Withdrawn")) << WindowState().constData();
    EXPECT_FALSE(Mapped());
    EXPECT_EQ(server_.state(), QProcess::Running);
}

// The status line of a GET of the listing of "/" with the account's credentials: a phone logging in.
QByteArray ListingStatus(uint16_t port) {
    RawHttp http(port);
    http.Send("GET /.dir HTTP/1.1\r\n" + BasicAuthorization("alice", "secret") + "\r\n\r\n");
    const QByteArray response = http.ReadResponse(2000);
    return response.left(response.indexOf("\r\n"));
}

// A person starts the program from the desktop menu while it runs without a window (as the user
// service): the window takes over, and both logs say so.
TEST_F(DesktopProgram, AWindowStartTakesOverFromTheServerRunningWithoutAWindow) {
    const uint16_t port = FreePort();
    env_.Configure("alice", "secret", env_.Path("shared"), port);
    StartWindowManager("tray");
    QProcess headless;
    env_.Start(headless, {"--headless"});
    ASSERT_TRUE(WaitForOutput(headless, "Server Start\n")) << headless.readAllStandardError().constData();

    StartWithWindow(server_);
    EXPECT_TRUE(headless.waitForFinished(20000)) << "the server without a window gave way";
    EXPECT_EQ(headless.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(headless.exitCode(), 0);
    EXPECT_TRUE(headless.readAllStandardOutput().contains(
        "Ending: the program was started with a window, which takes over the server\n"));
    window_ = x_.WaitForWindow("Vellumport Server", 20000);
    ASSERT_FALSE(window_.isEmpty()) << server_.readAllStandardError().constData();
    EXPECT_EQ(server_.state(), QProcess::Running);
    // Same settings, same port: the phones find the server where it was.
    EXPECT_TRUE(WaitUntil([&] { return ListingStatus(port) == "HTTP/1.1 200 OK"; }, 10000));

    // Another start from the menu now only brings the window forward.
    QProcess again;
    StartWithWindow(again);
    ASSERT_TRUE(again.waitForFinished(10000));
    EXPECT_EQ(again.exitCode(), 0);
    EXPECT_EQ(again.readAllStandardError().toStdString(),
              "Vellumport Server is already running (PID " + std::to_string(server_.processId()) + ")\n");
    EXPECT_EQ(server_.state(), QProcess::Running);
}

// Removal ends the window at once, also with a phone logged in (no question it would then ignore), and
// says what it did.
TEST_F(DesktopProgram, UninstallEndsTheWindowWithoutAskingAndSaysWhatItRemoved) {
    const uint16_t port = FreePort();
    env_.Configure("alice", "secret", env_.Path("shared"), port);
    StartWindowManager("tray");
    StartWithWindow(server_);
    window_ = x_.WaitForWindow("Vellumport Server", 20000);
    ASSERT_FALSE(window_.isEmpty()) << server_.readAllStandardError().constData();
    ASSERT_TRUE(WaitUntil([&] { return ListingStatus(port) == "HTTP/1.1 200 OK"; }, 10000));

    const qint64 pid = server_.processId();
    const auto uninstall = env_.Run({"-UNINSTALL"}, {}, 40000);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err.constData();
    EXPECT_TRUE(server_.waitForFinished(5000)) << "the window ended before the removal reported";
    EXPECT_EQ(server_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server_.exitCode(), 0) << server_.readAllStandardError().constData();
    const QByteArray out = uninstall.out;
    EXPECT_TRUE(out.contains("Ended the running server (PID " + QByteArray::number(pid) + ")\n"))
        << out.constData();
    EXPECT_TRUE(out.contains("Removed the settings sections Config, FTP_User, alice from " +
                             env_.SettingsFile().toUtf8() + "\n"))
        << out.constData();
}

}  // namespace
