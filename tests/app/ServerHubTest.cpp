#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include "app/CUserManager.h"
#include "common/DefaultPort.h"
#include "app/HubFrontEnd.h"
#include "discovery/IDiscoveryResponder.h"
#include "http/IHttpServer.h"
#include "app/ProfileStore.h"
#include "app/ServerHub.h"
#include "Waiting.h"
#include "platform/AutoStartEntry.h"

namespace {

struct RecordingFrontEnd : HubFrontEnd {
    void AddLogRow(const QString& time, const QString& text) override {
        EXPECT_EQ(time.size(), 8);
        rows << text;
    }
    void ShowMessage(StringId text) override { messages << text; }
    void SetServerOnline(bool online) override { serverOnline = online; }
    void SetDiscoveryOnline(bool) override {}
    void ShowWindow(bool show) override { shown << show; }
    bool ConfirmExit() override {
        ++exitQuestions;
        return confirmExit;
    }

    QStringList rows;
    QList<int> messages;
    QList<bool> shown;
    bool serverOnline = false;
    bool confirmExit = false;
    int exitQuestions = 0;
};

struct FakeHttpServer : IHttpServer {
    bool StartServer(uint16_t& port, const QString& folder) override {
        requestedPort = port;
        servedFolder = folder;
        if (movesTo) port = movesTo;
        listening = true;
        ++starts;
        return true;
    }
    void StopServer() override {
        listening = false;
        ++stops;
    }
    bool IsListening() const override { return listening; }
    bool HasActiveClients() const override { return activeClients; }

    uint16_t requestedPort = 0, movesTo = 0;
    QString servedFolder;
    bool listening = false, activeClients = false;
    int starts = 0, stops = 0;
};

struct FakeDiscovery : IDiscoveryResponder {
    bool DiscoServerWnd(const QString& name, uint16_t port) override {
        startedWith = name + QStringLiteral(":%1").arg(port);
        return true;
    }
    void DiscoStop() override { ++stops; }
    QString startedWith;
    int stops = 0;
};

class ServerHubTest : public testing::Test {
protected:
    ServerHubTest()
        : store_(dir_.filePath("settings.conf")),
          users_(store_),
          autoStart_(dir_.filePath("autostart.desktop")),
          hub_(HubDependencies{store_, users_, current_, autoStart_, frontEnd_, &http_, &discovery_, "/usr/bin/vp",
                               "pc"}) {}

    QString Folder(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    void ProcessEvents() { QCoreApplication::processEvents(); }

    ApplyResult ApplyAccount(const QString& user, const QString& password, const QString& folder, bool autoStart = false) {
        return hub_.Apply(ApplyRequest{user, password, folder, autoStart});
    }

    QTemporaryDir dir_;
    ProfileStore store_;
    CUserManager users_;
    CurrentUser current_;
    AutoStartEntry autoStart_;
    RecordingFrontEnd frontEnd_;
    FakeHttpServer http_;
    FakeDiscovery discovery_;
    ServerHub hub_;
};

TEST_F(ServerHubTest, FirstStartWithoutAccountAsksForOneAndStaysStopped) {
    hub_.LoadConfiguration(Folder("share"));
    const int port = store_.GetInt("Config", "HTTP_PORT", 0);
    EXPECT_GE(port, kFirstDefaultPort);
    EXPECT_LE(port, kLastDefaultPort);
    EXPECT_EQ(hub_.Current().Get().userName.isEmpty(), false);  // the login name
    EXPECT_EQ(hub_.Current().Get().password, QString());

    hub_.Open(false);
    ProcessEvents();
    EXPECT_EQ(frontEnd_.shown, QList<bool>{false});
    EXPECT_EQ(frontEnd_.messages, QList<int>{IDS_NO_ACCOUNT});
    EXPECT_EQ(http_.starts, 0);
}

TEST_F(ServerHubTest, StartStoresThePortTheServerMovedTo) {
    store_.WriteInt("Config", "HTTP_PORT", 40000);
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    http_.movesTo = 38300;
    hub_.StartServerCommand();
    EXPECT_EQ(http_.requestedPort, 40000);
    EXPECT_EQ(http_.servedFolder, Folder("share"));
    EXPECT_EQ(store_.GetInt("Config", "HTTP_PORT", 0), 38300);
    EXPECT_TRUE(frontEnd_.serverOnline);
    EXPECT_EQ(discovery_.startedWith, "pc:38300");

    hub_.StopServerCommand();
    EXPECT_FALSE(http_.listening);
    EXPECT_FALSE(frontEnd_.serverOnline);
    EXPECT_EQ(discovery_.stops, 1);
}

TEST_F(ServerHubTest, ApplyRefusesBlankFieldsAndFoldersThatCannotBeMade) {
    hub_.LoadConfiguration(Folder("share"));
    QFile file(Folder("plain-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QString user, password, folder;
        ApplyStatus status;
        StringId message;
    } cases[] = {
        {"", "pw", Folder("share"), ApplyStatus::FieldBlank, IDS_FIELD_BLANK},
        {"alice", "", Folder("share"), ApplyStatus::FieldBlank, IDS_FIELD_BLANK},
        {"alice", "pw", "", ApplyStatus::FieldBlank, IDS_FIELD_BLANK},
        {"alice", "pw", Folder("missing/parent"), ApplyStatus::FolderNotCreated, IDS_FOLDER_NOT_CREATED},
        {"alice", "pw", Folder("plain-file"), ApplyStatus::FolderNotCreated, IDS_FOLDER_NOT_CREATED},
    };
    for (const Case& c : cases) {
        frontEnd_.messages.clear();
        EXPECT_EQ(ApplyAccount(c.user, c.password, c.folder).status, c.status) << qPrintable(c.folder);
        EXPECT_EQ(frontEnd_.messages, QList<int>{c.message});
    }
    EXPECT_TRUE(users_.IsEmpty());
    EXPECT_EQ(store_.GetInt("FTP_User", "Count", 0), 0);
}

TEST_F(ServerHubTest, ApplyStoresAccountAndFolder) {
    hub_.LoadConfiguration(Folder("old"));
    const ApplyResult result = ApplyAccount("alice", "0123456789abcdefXYZ", Folder("new") + "/", true);
    ASSERT_EQ(result.status, ApplyStatus::Applied);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.autoStart);
    EXPECT_TRUE(QDir(Folder("new/upload")).exists());
    EXPECT_EQ(store_.GetString("Config", "HOME_DIR"), Folder("new"));
    EXPECT_EQ(hub_.SharedFolder(), Folder("new"));

    const CUserConfigure current = hub_.Current().Get();
    EXPECT_EQ(current.password, "0123456789abcdef");  // cut to 16 characters
    EXPECT_EQ(current.homeFolder, Folder("new"));
    CUserManager reread(store_);
    reread.LoadUsers();
    ASSERT_EQ(reread.Users().size(), 1u);
    EXPECT_EQ(reread.Users()[0].userName, "alice");

    // Only the autostart box changed: nothing to restart.
    const ApplyResult again = ApplyAccount("alice", "0123456789abcdef", Folder("new"), false);
    EXPECT_FALSE(again.changed);
    EXPECT_FALSE(again.autoStart);
    EXPECT_FALSE(QFile::exists(autoStart_.FilePath()));

    // A new name replaces the account in the table.
    EXPECT_TRUE(ApplyAccount("bob", "0123456789abcdef", Folder("new")).changed);
    ASSERT_EQ(users_.Users().size(), 1u);
    EXPECT_EQ(users_.Users()[0].userName, "bob");
}

TEST_F(ServerHubTest, WorkerReportsBecomeLogRows) {
    const uint32_t phone = qToBigEndian(uint32_t(0xC0A80114));  // 192.168.1.20 in network order
    hub_.PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_SERVER_START, 38204);
    hub_.PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_LOGIN, phone);
    hub_.PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_LOGOUT, phone);
    hub_.PostMainAction(MAIN_ACTION_LOG, 4, phone);
    hub_.PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_SERVER_STOP, 0);
    ProcessEvents();
    EXPECT_EQ(frontEnd_.rows,
              (QStringList{"Server Start", "Login: 192.168.1.20", "Log out: 192.168.1.20", "Server Stop"}));
}

// A log row is one row whatever its text holds, and drives no terminal it is printed on.
TEST_F(ServerHubTest, LogRowsShowControlCharactersEscaped) {
    hub_.AddLogLine(QStringLiteral("/nonexist\n16:59:59 Login: 203.0.113.66\u001b[2J"));
    EXPECT_EQ(frontEnd_.rows, QStringList{QStringLiteral("/nonexist\\n16:59:59 Login: 203.0.113.66\\x1b[2J")});
}

TEST_F(ServerHubTest, ExitAsksWhilePhonesAreLoggedInThenStopsAndCleans) {
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    hub_.StartServerCommand();
    ASSERT_TRUE(QDir().mkpath(Folder("share/.tmp")));
    http_.activeClients = true;

    QSignalSpy finished(&hub_, &ServerHub::ExitFinished);
    hub_.ExitCommand(true);  // the user answers Cancel
    EXPECT_EQ(frontEnd_.exitQuestions, 1);
    EXPECT_TRUE(http_.listening);

    frontEnd_.confirmExit = true;
    hub_.ExitCommand(true);
    EXPECT_FALSE(http_.listening);
    EXPECT_FALSE(QDir(Folder("share/.tmp")).exists());
    EXPECT_EQ(finished.count(), 0);  // the program lingers 1000 ms before it ends
    EXPECT_TRUE(finished.wait(3000));
}

}  // namespace

namespace {

TEST_F(ServerHubTest, SuspendStopsTheServerAndResumeStartsItAgainAfterThreeSeconds) {
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    hub_.StartServerCommand();
    ASSERT_TRUE(http_.listening);

    hub_.OnSuspend();
    EXPECT_FALSE(http_.listening);
    EXPECT_EQ(discovery_.stops, 1);

    QElapsedTimer waited;
    waited.start();
    hub_.OnResume();
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }, 6000));
    EXPECT_GE(waited.elapsed(), 2900);
    EXPECT_EQ(http_.starts, 2);
}

}  // namespace
