#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ServerProcess.h"

namespace {

constexpr int kTimeoutMs = 20000;

struct Outcome {
    int exitCode = -1;
    QByteArray err;
};

// Root runs the built program with the environment of an ordinary account, as `sudo -E` leaves it: the
// account's HOME and XDG folders. The account is the system's "nobody"; its folders are made by it.
class ForeignHome {
public:
    // `rootHome`: root's HOME is its own folder and only the XDG folders are the account's.
    explicit ForeignHome(bool rootHome) {
        // Like /tmp: the account makes its folders here itself.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 01777);
        home_ = dir_.filePath("home");
        runtime_ = dir_.filePath("runtime");
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", rootHome ? dir_.filePath("roothome") : home_);
        if (rootHome) QDir(dir_.path()).mkdir("roothome");
        env_.insert("XDG_CONFIG_HOME", home_ + "/.config");
        env_.insert("XDG_CACHE_HOME", home_ + "/.cache");
        env_.insert("XDG_DATA_HOME", home_ + "/.local/share");
        env_.insert("XDG_RUNTIME_DIR", runtime_);
        env_.insert("TMPDIR", home_ + "/tmp");
        // No firewall service answers: the firewall part is a no-op, and the machine's is left alone.
        env_.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir_.filePath("no-bus"));
        env_.remove("DBUS_SESSION_BUS_ADDRESS");
        env_.remove("DISPLAY");
        env_.remove("WAYLAND_DISPLAY");
        AsAccount("mkdir", {"-m", "0755", home_, home_ + "/tmp"});
        AsAccount("mkdir", {"-m", "0700", runtime_});
    }

    // The account's folders were made, by the account.
    bool Made() const { return !OwnedByRoot(home_ + "/tmp") && !OwnedByRoot(runtime_); }
    QString SettingsFile() const { return home_ + "/.config/Korvanta/Vellumport Server.conf"; }

    Outcome AsRoot(const QStringList& arguments, const QByteArray& input = {}) const {
        return RunProgram(env_, ServerEnvironment::Program(), arguments, input);
    }
    Outcome AsAccount(const QString& program, const QStringList& arguments,
                      const QByteArray& input = {}) const {
        QProcessEnvironment own = env_;
        own.insert("HOME", home_);
        return RunProgram(
            own, "setpriv",
            QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", program} + arguments,
            input);
    }
    Outcome ConfigureAsAccount(const QString& user) const {
        return AsAccount(ServerEnvironment::Program(),
                         {"--user", user, "--password-stdin", "--folder", home_ + "/Shared"}, "pw");
    }

    // Everything under the account's folders that root made or took over.
    QStringList RootOwned() const {
        QStringList found;
        for (const QString& top : {home_, runtime_}) {
            if (OwnedByRoot(top)) found << top;
            QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (OwnedByRoot(path)) found << path;
            }
        }
        return found;
    }

private:
    // A missing path counts as root's: the account did not make it.
    static bool OwnedByRoot(const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid == 0;
    }

    static Outcome RunProgram(const QProcessEnvironment& env, const QString& program,
                              const QStringList& arguments, const QByteArray& input) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QDir::rootPath());
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        Outcome outcome;
        if (!process.waitForFinished(kTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            outcome.err = "did not end in time";
            return outcome;
        }
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.err = process.readAllStandardError();
        return outcome;
    }

    QTemporaryDir dir_;
    QString home_, runtime_;
    QProcessEnvironment env_;
};

QString Why() {
    if (::geteuid() != 0) return "skipped: needs root (runs the program as root and as the account nobody)";
    if (!::getpwnam("nobody")) return "skipped: needs the account nobody";
    if (QStandardPaths::findExecutable("setpriv").isEmpty()) return "skipped: needs setpriv (util-linux)";
    QFile ufw("/etc/ufw/ufw.conf");
    if (ufw.open(QIODevice::ReadOnly) && ufw.readAll().contains("\nENABLED=yes"))
        return "skipped: ufw is active here, and root's firewall switch would change it";
    return {};
}

struct Case {
    const char* name;
    bool configured;  // the account has stored its settings before root runs
    bool rootHome;
    QStringList arguments;
    int exitCode;
};

// Whatever root is asked to do there, nothing under the account's folders becomes root's, the stored
// settings stay as they were, and the account goes on changing them.
TEST(ForeignHomeProgram, RootWritesNothingInAnotherAccountsFolders) {
    const QString why = Why();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QStringList addWithPort{"-ADDFIREWALL", "--port", "40321"};
    const Case cases[] = {
        {"firewall with a port, no settings yet", false, false, addWithPort, 0},
        {"firewall with a port, settings stored", true, false, addWithPort, 0},
        {"firewall with a port, only the XDG folders are the account's", false, true, addWithPort, 0},
        {"firewall with the stored port", true, false, {"-ADDFIREWALL"}, 0},
        {"firewall without any port", false, false, {"-ADDFIREWALL"}, 2},
        {"firewall closed", true, false, {"REMOVEFIREWALL"}, 0},
        {"configuration", false, false, {"--user", "root", "--password-stdin", "--port", "40322"}, 2},
        {"configuration, only the XDG folders are the account's", true, true, {"--autostart", "on"}, 2},
        {"uninstall", true, false, {"-UNINSTALL"}, 2},
        {"server", true, false, {"--headless"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ForeignHome home(c.rootHome);
        ASSERT_TRUE(home.Made());
        const Outcome version = home.AsAccount(ServerEnvironment::Program(), {"--version"});
        ASSERT_EQ(version.exitCode, 0)
            << "the account cannot run " << qPrintable(ServerEnvironment::Program()) << ": "
            << version.err.constData();
        QByteArray stored;
        if (c.configured) {
            const Outcome configured = home.ConfigureAsAccount("alice");
            ASSERT_EQ(configured.exitCode, 0) << configured.err.constData();
            QFile file(home.SettingsFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            stored = file.readAll();
        }

        const Outcome asRoot = home.AsRoot(c.arguments, "secret");
        EXPECT_EQ(asRoot.exitCode, c.exitCode) << asRoot.err.constData();
        if (c.exitCode == 2 && c.arguments.first() != "-ADDFIREWALL") {
            EXPECT_TRUE(asRoot.err.contains("belongs to nobody")) << asRoot.err.constData();
        }
        EXPECT_EQ(home.RootOwned().join('\n').toStdString(), "");
        if (c.configured) {
            QFile file(home.SettingsFile());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), stored);
        } else {
            EXPECT_FALSE(QFile::exists(home.SettingsFile()));
        }

        const Outcome after = home.ConfigureAsAccount("bob");
        EXPECT_EQ(after.exitCode, 0) << after.err.constData();
    }
}

}  // namespace
