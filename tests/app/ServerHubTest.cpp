/*
 * Drives a ServerHub whose HTTP server, discovery, UPnP controller and window are doubles, while
 * settings, accounts and the autostart entry are files in a temporary folder. Commands such as
 * Apply and StartServerCommand act at once. Reports from workers are posted, so a test calls
 * ProcessEvents before it looks at their rows. Delayed steps wait until the test moves the clock
 * with Advance; one test uses the real clock. Before starting the server, tests load the
 * configuration and apply an account, since a hub without an account stays stopped.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include "FakeDiscovery.h"
#include "FakeHttpServer.h"
#include "FakeUPnPGateway.h"
#include "HubServiceDoubles.h"
#include "ManualClock.h"
#include "Waiting.h"
#include "app/AccessLogFile.h"
#include "app/CUserManager.h"
#include "app/ConfigureOptions.h"
#include "app/HubFrontEnd.h"
#include "app/ProfileStore.h"
#include "app/ServerHub.h"
#include "app/ServerSettings.h"
#include "common/DefaultPort.h"
#include "common/ProgramClock.h"
#include "platform/AutoStartEntry.h"

namespace {

// Keeps what the hub tells its front end, in the order of the calls. The lists grow through a
// whole test, so a test clears them before it checks a later step on its own.
struct RecordingFrontEnd : HubFrontEnd {
    void AddLogRow(const QString& time, const QString& text) override {
        // The time is written as hh:mm:ss, 8 characters. It differs from run to run, so its length
        // is checked and only the text is kept.
        EXPECT_EQ(time.size(), 8);
        rows << text;
    }
    void ShowMessage(StringId text, const QString& reason) override {
        messages << text;
        reasons << reason;
    }
    void SetServerOnline(bool online) override { serverOnline = online; }
    void SetDiscoveryOnline(bool) override {}
    void ShowWindow(bool show) override { shown << show; }
    bool ConfirmExit() override {
        ++exitQuestions;
        // The answer is "no" unless a test sets confirmExit, so an exit that asks is called off by
        // default.
        return confirmExit;
    }
    void SetListeningUrls(const QStringList& shown) override { urls = shown; }
    void SetPhoneCount(int count) override { phones = count; }
    void FileReceived(const QString& path, qint64 size) override {
        // Path and size go into one text, such as "/upload/b.jpg 77", so that one comparison
        // checks both.
        received << path + QLatin1Char(' ') + QString::number(size);
    }

    QStringList rows;
    QList<int> messages;
    QStringList reasons;
    QList<bool> shown;
    bool serverOnline = false;
    bool confirmExit = false;
    int exitQuestions = 0;
    QStringList urls, received;
    int phones = 0;
};

class ServerHubTest : public testing::Test {
protected:
    // `withUPnP`: the hub has a UPnP controller, as where internet discovery may run.
    explicit ServerHubTest(bool withUPnP = false)
        : store_(dir_.filePath("settings.conf")),
          settings_(store_),
          users_(settings_),
          autoStart_(dir_.filePath("autostart.desktop")),
          hub_(Dependencies(clock_), Services(withUPnP)) {}

    // The clock is a parameter because one test builds a second hub on the real clock with the
    // same settings and doubles.
    HubDependencies Dependencies(Clock& clock) {
        return HubDependencies{settings_, users_, current_,      autoStart_,
                               frontEnd_, clock,  "/usr/bin/vp", "pc"};
    }
    // A null pointer gives a hub without a UPnP controller. The lambdas read the fixture's fields
    // at each call, so a test may set lanAddresses_ or accessLog_ after the hub has been built.
    HubServicesMaker Services(bool withUPnP = false) {
        return ServicesOf({http_, discovery_, withUPnP ? &upnp_ : nullptr, [this] { ++refreshes_; },
                           [this] { return lanAddresses_; }, [this] { return accessLog_; }});
    }

    QString Folder(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // Runs what has been posted to this thread so far. It does not move clock_, so waits measured
    // on that clock stay pending.
    void ProcessEvents() { QCoreApplication::processEvents(); }

    ApplyResult ApplyAccount(const QString& user, const QString& password, const QString& folder,
                             bool autoStart = false) {
        return hub_.Apply(ApplyRequest{user, password, folder, autoStart});
    }

    QTemporaryDir dir_;
    ProfileStore store_;
    ServerSettings settings_;
    CUserManager users_;
    CurrentUser current_;
    AutoStartEntry autoStart_;
    RecordingFrontEnd frontEnd_;
    FakeHttpServer http_;
    FakeDiscovery discovery_;
    FakeUPnPGateway upnp_;
    int refreshes_ = 0;
    QStringList lanAddresses_;
    AccessLogFile* accessLog_ = nullptr;
    ManualClock clock_;
    // Declared last because it refers to the members above: they are built before it and destroyed
    // after it.
    ServerHub hub_;
};

TEST_F(ServerHubTest, FirstStartWithoutAccountAsksForOneAndStaysStopped) {
    hub_.LoadConfiguration(Folder("share"));
    const int port = settings_.HttpPort();
    // No port is stored yet, so one is picked from the default range. The test checks the limits,
    // as the number itself is not fixed.
    EXPECT_GE(port, kFirstDefaultPort);
    EXPECT_LE(port, kLastDefaultPort);
    EXPECT_EQ(hub_.Current().Get().userName.isEmpty(), false);  // the login name
    EXPECT_EQ(hub_.Current().Get().password, QString());

    hub_.Open(false);
    ProcessEvents();
    EXPECT_EQ(frontEnd_.shown, QList<bool>{false});
    EXPECT_EQ(frontEnd_.messages, QList<int>{IDS_NO_ACCOUNT});
    // The message about the missing account takes the place of the start: the HTTP server is not
    // even asked.
    EXPECT_EQ(http_.starts, 0);
}

TEST_F(ServerHubTest, StartStoresThePortTheServerMovedTo) {
    settings_.SetHttpPort(40000);
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    // The double now listens on 38300 whatever port is asked for, as a server does that finds its
    // port taken.
    http_.movesTo = 38300;
    std::vector<uint16_t> listening;
    QObject::connect(&hub_, &ServerHub::ServerListening, [&](uint16_t port) { listening.push_back(port); });
    hub_.StartServerCommand();
    // What opens the firewall learns the port in use.
    EXPECT_EQ(listening, std::vector<uint16_t>{38300});
    // The hub asked for the stored port, 40000; the port it was given instead is stored, logged
    // and announced.
    EXPECT_EQ(http_.requestedPort, 40000);
    EXPECT_EQ(http_.servedFolder, Folder("share"));
    EXPECT_EQ(settings_.HttpPort(), 38300);
    EXPECT_EQ(
        frontEnd_.rows,
        QStringList{"Port 40000 is in use by another program; the server listens on port 38300 instead"});
    EXPECT_TRUE(frontEnd_.serverOnline);
    // Discovery announces the computer name from the dependencies, "pc", with the port in use, not
    // the one asked for.
    EXPECT_EQ(discovery_.startedWith, "pc:38300");

    hub_.StopServerCommand();
    EXPECT_FALSE(http_.listening);
    EXPECT_FALSE(frontEnd_.serverOnline);
    EXPECT_EQ(discovery_.stops, 1);
}

TEST_F(ServerHubTest, ApplyRefusesBlankFieldsAndFoldersThatCannotBeMade) {
    hub_.LoadConfiguration(Folder("share"));
    // A plain file under the name of a wanted folder: the path exists, yet it cannot be shared.
    QFile file(Folder("plain-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QString user, password, folder;
        ApplyStatus status;
        StringId message;
        QString reason;
    } cases[] = {
        {"", "pw", Folder("share"), ApplyStatus::FieldBlank, IDS_FIELD_BLANK, ""},
        {"alice", "", Folder("share"), ApplyStatus::FieldBlank, IDS_FIELD_BLANK, ""},
        {"alice", "pw", "", ApplyStatus::FieldBlank, IDS_FIELD_BLANK, ""},
        {"alice", "pw", Folder("missing/parent"), ApplyStatus::FolderNotCreated, IDS_FOLDER_NOT_CREATED,
         Folder("missing/parent") + ": cannot create folder: No such file or directory"},
        {"alice", "pw", Folder("plain-file"), ApplyStatus::FolderNotCreated, IDS_FOLDER_NOT_CREATED,
         Folder("plain-file") + ": is not a folder"},
    };
    // The lists are cleared for each row, so every refusal must give exactly one message with its
    // own reason. A missing parent is not created along with the folder, hence the "No such file
    // or directory".
    for (const Case& c : cases) {
        frontEnd_.messages.clear();
        frontEnd_.reasons.clear();
        EXPECT_EQ(ApplyAccount(c.user, c.password, c.folder).status, c.status) << qPrintable(c.folder);
        EXPECT_EQ(frontEnd_.messages, QList<int>{c.message});
        EXPECT_EQ(frontEnd_.reasons, QStringList{c.reason});
    }
    // A refused request leaves nothing behind, neither in the table in memory nor in the stored
    // accounts.
    EXPECT_TRUE(users_.IsEmpty());
    EXPECT_TRUE(settings_.Accounts("/home").empty());
}

TEST_F(ServerHubTest, ApplyStoresAccountAndFolder) {
    hub_.LoadConfiguration(Folder("old"));
    // The password has 19 characters, of which the last three, "XYZ", are cut off. The slash at
    // the end of the folder must not reach the stored path.
    const ApplyResult result = ApplyAccount("alice", "0123456789abcdefXYZ", Folder("new") + "/", true);
    ASSERT_EQ(result.status, ApplyStatus::Applied);
    EXPECT_TRUE(result.changed);
    EXPECT_TRUE(result.autoStart);
    // Applying creates the shared folder and the folder "upload" inside it.
    EXPECT_TRUE(QDir(Folder("new/upload")).exists());
    EXPECT_EQ(settings_.SharedFolder(), Folder("new"));
    EXPECT_EQ(hub_.SharedFolder(), Folder("new"));

    const CUserConfigure current = hub_.Current().Get();
    EXPECT_EQ(current.password, "0123456789abcdef");  // cut to 16 characters
    EXPECT_EQ(current.homeFolder, Folder("new"));
    // A second manager loads the table from the settings, which shows that the account was stored
    // and not just kept in users_.
    CUserManager reread(settings_);
    reread.LoadUsers();
    ASSERT_EQ(reread.Users().size(), 1u);
    EXPECT_EQ(reread.Users()[0].userName, "alice");

    // Only the autostart box changed: nothing to restart.
    const ApplyResult again = ApplyAccount("alice", "0123456789abcdef", Folder("new"), false);
    // The password is given in its cut form and equals the one in effect, so turning autostart off
    // is the only difference and does not count as a change.
    EXPECT_FALSE(again.changed);
    EXPECT_FALSE(again.autoStart);
    EXPECT_FALSE(QFile::exists(autoStart_.FilePath()));

    // A new name replaces the account in the table.
    EXPECT_TRUE(ApplyAccount("bob", "0123456789abcdef", Folder("new")).changed);
    // One entry, not two: "bob" takes the place of "alice" instead of joining her.
    ASSERT_EQ(users_.Users().size(), 1u);
    EXPECT_EQ(users_.Users()[0].userName, "bob");
}

// The account's stored home folder and the served folder can differ; Apply compares with both.
TEST_F(ServerHubTest, ApplyMovesTheShareToTheAccountsOldHomeFolder) {
    CUserConfigure account;
    account.userName = "alice";
    account.password = "pw";
    account.homeFolder = Folder("home");
    ASSERT_TRUE(settings_.SetAccounts({account}));
    ASSERT_TRUE(QDir().mkdir(Folder("home")));
    // No shared folder is stored, so the hub serves the one given here while the account's home
    // folder is another.
    hub_.LoadConfiguration(Folder("share"));

    const ApplyResult result = ApplyAccount("alice", "pw", Folder("home"));
    // Name, password and folder all equal the stored account. Comparing with the account alone
    // would find no change and leave the share where it was.
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(hub_.SharedFolder(), Folder("home"));
    EXPECT_EQ(settings_.SharedFolder(), Folder("home"));
}

TEST_F(ServerHubTest, WorkerReportsBecomeLogRows) {
    const uint32_t phone = qToBigEndian(uint32_t(0xC0A80114));  // 192.168.1.20 in network order
    // The reports are called as a worker would call them; their rows appear in the same order once
    // the events have run.
    hub_.ServerStarted(38204);
    hub_.PhoneLoggedIn(Ipv4Address::FromNetworkOrder(phone));
    hub_.PhoneLoggedOut(Ipv4Address::FromNetworkOrder(phone));
    hub_.ServerStopped();
    ProcessEvents();
    EXPECT_EQ(frontEnd_.rows,
              (QStringList{"Server Start", "Login: 192.168.1.20", "Log out: 192.168.1.20", "Server Stop"}));
}

// A log row is one row whatever its text holds, and drives no terminal it is printed on.
TEST_F(ServerHubTest, LogRowsShowControlCharactersEscaped) {
    // Unescaped, the line break would make the rest of the text look like a login row of its own,
    // and the escape sequence would clear a terminal.
    hub_.AddLogLine(QStringLiteral("/nonexist\n16:59:59 Login: 203.0.113.66\u001b[2J"));
    EXPECT_EQ(frontEnd_.rows,
              QStringList{QStringLiteral("/nonexist\\n16:59:59 Login: 203.0.113.66\\x1b[2J")});
}

TEST_F(ServerHubTest, ExitAsksWhilePhonesAreLoggedInThenStopsAndCleans) {
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    hub_.StartServerCommand();
    // A leftover folder for temporary files, made here to see that the exit removes it.
    ASSERT_TRUE(QDir().mkpath(Folder("share/.tmp")));
    // With phones logged in, ExitCommand(true) has to ask first. The front end still answers "no",
    // so the first attempt must leave the server running.
    http_.activeClients = true;

    QSignalSpy finished(&hub_, &ServerHub::ExitFinished);
    hub_.ExitCommand(true);  // the user answers Cancel
    EXPECT_EQ(frontEnd_.exitQuestions, 1);
    EXPECT_TRUE(http_.listening);

    frontEnd_.confirmExit = true;
    hub_.ExitCommand(true);
    // The server stops and the temporary folder goes at once; only the signal that ends the
    // program waits.
    EXPECT_FALSE(http_.listening);
    EXPECT_FALSE(QDir(Folder("share/.tmp")).exists());
    clock_.Advance(999);
    EXPECT_EQ(finished.count(), 0);  // the program lingers 1000 ms before it ends
    clock_.Advance(1);
    EXPECT_EQ(finished.count(), 1);

    hub_.ExitCommand(false);  // a second exit command while ending changes nothing
    clock_.Advance(5000);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ServerHubTest, ApplyWithAChangeRestartsTheServerASecondLater) {
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    hub_.StartServerCommand();
    // Apply reports the change but restarts nothing itself; that is left to the caller, here the
    // call below.
    ASSERT_TRUE(ApplyAccount("alice", "new", Folder("share")).changed);

    hub_.RestartServer();
    EXPECT_FALSE(http_.listening);
    EXPECT_EQ(http_.stops, 1);
    clock_.Advance(999);
    // Still the one start from before the restart: 999 of the 1000 ms have passed.
    EXPECT_EQ(http_.starts, 1);
    clock_.Advance(1);
    EXPECT_EQ(http_.starts, 2);
    EXPECT_TRUE(http_.listening);
}

TEST_F(ServerHubTest, RestartOfAStoppedServerStartsItAtOnce) {
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    hub_.RestartServer();
    EXPECT_TRUE(http_.listening);
    // Nothing was listening, so there is no stop to wait for and no timer is left on the clock.
    EXPECT_EQ(clock_.Pending(), 0);
}

TEST_F(ServerHubTest, ExitDuringTheWaitsKeepsTheServerStopped) {
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    hub_.StartServerCommand();
    hub_.RestartServer();  // start due in 1000 ms
    hub_.OnResume();       // start due 3000 ms after the posted action runs
    // Runs the posted action, so that the wait of 3000 ms is under way as well when the exit
    // comes.
    ProcessEvents();
    hub_.ExitCommand(false);
    // Passes both due times, 1000 and 3000 ms. Neither wait may start the server again once the
    // exit has begun.
    clock_.Advance(5000);
    EXPECT_EQ(http_.starts, 1);
    EXPECT_FALSE(http_.listening);
}

TEST_F(ServerHubTest, SuspendStopsTheServerAndResumeStartsItAgainAfterThreeSeconds) {
    hub_.LoadConfiguration(Folder("share"));
    ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    hub_.StartServerCommand();
    ASSERT_TRUE(http_.listening);

    // A suspend ends the server and its announcement together, without waiting for events to run.
    hub_.OnSuspend();
    EXPECT_FALSE(http_.listening);
    EXPECT_EQ(discovery_.stops, 1);

    hub_.OnResume();
    ProcessEvents();  // the posted start action
    // The 3000 ms count from the posted action, which has just run: at 2999 the server is still
    // down, one millisecond later it is up.
    clock_.Advance(2999);
    EXPECT_FALSE(http_.listening);
    clock_.Advance(1);
    EXPECT_TRUE(http_.listening);
    EXPECT_EQ(http_.starts, 2);
}

// The same on the real clock: the hub's waits are wired to timers that really fire.
TEST_F(ServerHubTest, ResumeStartsTheServerAfterThreeSecondsOfRealTimeSlow) {
    ProgramClock realClock;
    // A second hub on the fixture's doubles and settings; hub_ stays idle in this test. It is
    // declared after realClock and so is destroyed before it.
    ServerHub hub(Dependencies(realClock), Services());
    hub.LoadConfiguration(Folder("share"));
    ASSERT_EQ(hub.Apply(ApplyRequest{"alice", "pw", Folder("share"), false}).status, ApplyStatus::Applied);
    hub.StartServerCommand();
    hub.OnSuspend();
    ASSERT_FALSE(http_.listening);

    QElapsedTimer waited;
    waited.start();
    hub.OnResume();
    // 6000 ms is just the limit for a failure; the wait ends as soon as the server listens.
    ASSERT_TRUE(ProcessEventsUntil([&] { return http_.listening; }, 6000));
    // The 100 ms below the nominal 3000 leave room for a timer that fires slightly early.
    EXPECT_GE(waited.elapsed(), 2900);
    EXPECT_EQ(http_.starts, 2);
}

}  // namespace

namespace {

TEST_F(ServerHubTest, ApplyThatCannotBeWrittenStaysInEffectAndTheNextApplyStoresIt) {
    // Settings whose folder is a plain file cannot be written, whoever runs the test.
    QFile blocker(Folder("locked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This test needs its own store, settings and hub, because the fixture's settings file can be
    // written.
    ProfileStore store(Folder("locked/settings.conf"));
    ServerSettings settings(store);
    CUserManager users(settings);
    CurrentUser current;
    ServerHub hub(
        HubDependencies{settings, users, current, autoStart_, frontEnd_, clock_, "/usr/bin/vp", "pc"},
        Services());
    hub.LoadConfiguration(Folder("share"));
    const ApplyRequest request{"alice", "pw", Folder("share"), false};

    const ApplyResult refused = hub.Apply(request);
    // The account counts as changed although it could not be stored, since it takes effect in
    // memory all the same.
    EXPECT_EQ(refused.status, ApplyStatus::NotStored);
    EXPECT_TRUE(refused.changed);
    EXPECT_EQ(current.Get().userName, "alice");  // in effect until the program ends
    // The hub shows no message for this; the caller learns of it from the status NotStored.
    EXPECT_TRUE(frontEnd_.messages.isEmpty());

    // With a folder in place of the plain file the same settings path can be written.
    ASSERT_TRUE(QFile::remove(Folder("locked")));
    ASSERT_TRUE(QDir().mkdir(Folder("locked")));
    const ApplyResult again = hub.Apply(request);
    EXPECT_EQ(again.status, ApplyStatus::Applied);
    // The second request equals what is in effect, so there is nothing to restart. It must be
    // written nevertheless, which the new store below confirms for both account and folder.
    EXPECT_FALSE(again.changed);
    ProfileStore reread(Folder("locked/settings.conf"));
    EXPECT_EQ(reread.GetString("FTP_User", "User1"), "alice");
    EXPECT_EQ(reread.GetString("Config", "HOME_DIR"), Folder("share"));
}

// Where phones connect is told once the addresses are known: at once when they are, else when the
// address table has been read; a computer without any address is told so instead of staying silent.
TEST_F(ServerHubTest, StartTellsWherePhonesConnect) {
    hub_.LoadConfiguration(Folder("share"));
    // The hub asks for its addresses through a lambda that returns this field, so changing the
    // list changes what the hub finds on its next look.
    QStringList& addresses = lanAddresses_;
    const QString sharing = ", sharing " + Folder("share");

    hub_.ServerStarted(38204);
    ProcessEvents();
    EXPECT_EQ(frontEnd_.rows, QStringList{"Server Start"}) << "the table is still being read";
    addresses = QStringList{"192.168.1.2", "10.0.0.5"};
    // Tells the hub that the table has been read. The rows held back since the start follow now,
    // one for each address, and the same addresses become the URLs shown to the user.
    hub_.AddressesKnown();
    ProcessEvents();
    const QStringList urls{"http://192.168.1.2:38204", "http://10.0.0.5:38204"};
    EXPECT_EQ(frontEnd_.rows, (QStringList{"Server Start", "Listening on " + urls[0] + sharing,
                                           "Listening on " + urls[1] + sharing}));
    EXPECT_EQ(frontEnd_.urls, urls);
    EXPECT_EQ(hub_.ListeningUrls(), urls);

    hub_.ServerStopped();
    hub_.ServerStarted(38300);  // moved on restart
    // Drops the rows checked above. Those of the stop and the new start are still posted and
    // arrive with the next line.
    frontEnd_.rows.clear();
    ProcessEvents();
    // The first two rows are "Server Stop" and "Server Start"; the two behind them must carry the
    // new port.
    EXPECT_EQ(frontEnd_.rows.mid(2, 2), (QStringList{"Listening on http://192.168.1.2:38300" + sharing,
                                                     "Listening on http://10.0.0.5:38300" + sharing}));

    // The table counts as read by now, so an empty list means that there is no address. At the
    // first start the same empty list meant waiting.
    addresses.clear();
    hub_.ServerStarted(38300);
    frontEnd_.rows.clear();
    ProcessEvents();
    EXPECT_EQ(frontEnd_.rows,
              (QStringList{"Server Start", "Listening on port 38300" + sharing +
                                               "; this computer has no network address yet"}));
}

TEST_F(ServerHubTest, ADiscoveryPortThatCannotBeBoundIsToldInTheLog) {
    // A port in use has a wording of its own; another error, such as EACCES, is told with the
    // system's text for it.
    hub_.PostDiscoveryPortFailed(EADDRINUSE);
    hub_.PostDiscoveryPortFailed(EACCES);
    ProcessEvents();
    EXPECT_EQ(frontEnd_.rows,
              (QStringList{"phones cannot find this computer by broadcast: port 23077 is in use",
                           "phones cannot find this computer by broadcast: port 23077 cannot be opened: "
                           "Permission denied"}));
}

// Every request goes to the access log; the rows fold a visit's thumbnails and tell them once the phone
// has gone quiet; the phone count follows logins and logouts.
TEST_F(ServerHubTest, RequestsReachTheAccessLogAndTheActivityRows) {
    AccessLogFile log;
    ASSERT_TRUE(log.Open(Folder("access.log")));
    // The hub fetches this pointer through its services, so the log can be set after the hub has
    // been built.
    accessLog_ = &log;
    const uint32_t phone = qToBigEndian(uint32_t(0xC0A80114));
    // The path is left empty, and the row then names the folder "/".
    RequestReport thumbnail;
    thumbnail.address = phone;
    thumbnail.kind = RequestReport::Kind::kThumbnail;
    thumbnail.status = 200;
    thumbnail.bodyBytes = 40;
    thumbnail.requestLine = "GET /a.jpg/.thumbnail HTTP/1.1";
    // The copy keeps the phone's address and the status 200, so both kinds of request belong to
    // one phone.
    RequestReport upload = thumbnail;
    upload.kind = RequestReport::Kind::kUpload;
    upload.path = "/upload/b.jpg";
    upload.fileSize = 77;
    upload.whole = true;
    upload.bodyBytes = 0;
    upload.requestLine = "POST /upload/b.jpg HTTP/1.1";

    hub_.PhoneLoggedIn(Ipv4Address::FromNetworkOrder(phone));
    hub_.RequestFinished(thumbnail);
    hub_.RequestFinished(thumbnail);
    hub_.RequestFinished(upload);
    ProcessEvents();
    EXPECT_EQ(frontEnd_.phones, 1);
    // The upload is told at once, while the two thumbnails reported before it are still being
    // summed.
    EXPECT_EQ(frontEnd_.rows,
              (QStringList{"Login: 192.168.1.20", "Received: /upload/b.jpg (77 bytes) from 192.168.1.20"}));
    EXPECT_EQ(frontEnd_.received, QStringList{"/upload/b.jpg 77"});
    // The sum is told after 3000 ms of quiet: nothing new at 2999, and with one millisecond more
    // the row for 2 * 40 = 80 bytes.
    clock_.Advance(2999);
    EXPECT_EQ(frontEnd_.rows.size(), 2);
    clock_.Advance(1);
    EXPECT_EQ(frontEnd_.rows.last(), "Sent: 2 thumbnails of / (80 bytes)");

    hub_.PhoneLoggedOut(Ipv4Address::FromNetworkOrder(phone));
    ProcessEvents();
    EXPECT_EQ(frontEnd_.phones, 0);
    QFile written(Folder("access.log"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    // Three line ends split the text into four pieces, of which the last is empty.
    ASSERT_EQ(lines.size(), 4) << "three lines, each ended";
    EXPECT_TRUE(lines[0].startsWith("192.168.1.20 - - [")) << lines[0].constData();
    EXPECT_TRUE(lines[0].endsWith("] \"GET /a.jpg/.thumbnail HTTP/1.1\" 200 40")) << lines[0].constData();
    // A body of 0 bytes is written as "-", as the common log format does, where the thumbnail's
    // line has its 40.
    EXPECT_TRUE(lines[2].endsWith("] \"POST /upload/b.jpg HTTP/1.1\" 200 -")) << lines[2].constData();
}

// The access log opens where it can and says why where it cannot.
TEST(AccessLogFile, RefusalNamesThePathAndTheReason) {
    QTemporaryDir dir;
    AccessLogFile log;
    EXPECT_FALSE(log.Open(dir.filePath("missing/access.log")));
    EXPECT_EQ(log.ErrorText(),
              dir.filePath("missing/access.log") + ": cannot open the access log: No such file or directory");
    // After a failed Open there is no file to write to, and Append says so by returning false.
    EXPECT_FALSE(log.Append("line"));
    // The link points to a file that does not exist. Opening through it would create that file, so
    // its absence at the end shows that the link was not followed.
    ASSERT_TRUE(QFile::link(dir.filePath("victim.txt"), dir.filePath("linked.log")));
    EXPECT_FALSE(log.Open(dir.filePath("linked.log")));
    EXPECT_EQ(log.ErrorText(),
              dir.filePath("linked.log") + ": cannot open the access log: it is a symbolic link");
    EXPECT_FALSE(QFile::exists(dir.filePath("victim.txt")));
}

}  // namespace

namespace {

// The hub with a UPnP controller attached.
class ServerHubUPnPTest : public ServerHubTest {
protected:
    // Passes true so that the hub receives upnp_ instead of a null pointer.
    ServerHubUPnPTest() : ServerHubTest(true) {}

    // Stores the two switches, loads the configuration as a start does and sets an account.
    void Configure(bool internetDiscovery, bool autoSignIn) {
        settings_.SetInternetDiscovery(internetDiscovery);
        settings_.SetXmppAutoSignIn(autoSignIn);
        hub_.LoadConfiguration(Folder("share"));
        ASSERT_EQ(ApplyAccount("alice", "pw", Folder("share")).status, ApplyStatus::Applied);
    }
};

TEST_F(ServerHubUPnPTest, ControllerStartsWithTheServerOnlyWhenBothSwitchesAreOn) {
    const struct {
        bool internetDiscovery, autoSignIn, started;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        // Assigning a new value sets the counters to zero in place. The hub holds a pointer to
        // this member, so the object itself must stay the same.
        upnp_ = FakeUPnPGateway();
        Configure(c.internetDiscovery, c.autoSignIn);
        hub_.StartServerCommand();
        EXPECT_EQ(upnp_.starts, c.started ? 1 : 0) << c.internetDiscovery << c.autoSignIn;
        // What is offered follows the first switch alone; the automatic sign-in matters only for
        // the controller.
        EXPECT_EQ(hub_.InternetDiscoveryOffered(), c.internetDiscovery);
        hub_.StopServerCommand();
        // Stopping the server passes the stop on in all four cases, also where the controller was
        // not started.
        EXPECT_EQ(upnp_.stops, 1);
    }
}

TEST_F(ServerHubUPnPTest, ControllerStartsEvenWhenTheHttpServerDoesNotAndOnlyOnce) {
    Configure(true, true);
    http_.refuseStart = true;
    hub_.StartServerCommand();
    EXPECT_FALSE(http_.listening);
    EXPECT_EQ(upnp_.starts, 1);
    // The controller gets the port from the settings, because a server that refused to start has
    // none to tell.
    EXPECT_EQ(upnp_.startedPort, settings_.HttpPort());
    // The server is still down, so this is a real second attempt. The controller already runs and
    // must not be started twice.
    hub_.StartServerCommand();
    EXPECT_EQ(upnp_.starts, 1);
}

TEST_F(ServerHubUPnPTest, ExitStopsTheControllerForGoodAndResumeRestartsIt) {
    Configure(true, true);
    hub_.StartServerCommand();
    hub_.OnResume();
    // A resume stops the running controller at once; its next start comes with the delayed start
    // of the server, 3000 ms later.
    EXPECT_EQ(upnp_.stops, 1);
    ProcessEvents();
    clock_.Advance(3000);
    EXPECT_EQ(upnp_.starts, 2);

    hub_.ExitCommand(false);
    EXPECT_EQ(upnp_.stops, 2);
    // An exit differs from a plain stop: the controller is also told that the program is ending.
    EXPECT_TRUE(upnp_.shuttingDown);
    EXPECT_FALSE(upnp_.running);
}

TEST_F(ServerHubUPnPTest, ControllerReportsBecomeLogRowsAndRefreshTheAdapters) {
    UPnPReports& reports = hub_.UPnPWorkerReports();
    reports.OnMapped();
    reports.OnExternalAddress(*Ipv4Address::Parse("203.0.113.7"));
    // An address without a value still makes a row and is shown as 0.0.0.0.
    reports.OnExternalAddress(Ipv4Address());
    reports.OnServicesMissing();
    reports.OnGatewayLost();
    reports.OnMappingFailed();
    reports.OnMappingFailed();              // said once until a router answers
    EXPECT_TRUE(frontEnd_.rows.isEmpty());  // queued for the hub's thread
    ProcessEvents();
    // Seven reports make five rows and, below, four refreshes of the adapters, so not every report
    // leads to either.
    EXPECT_EQ(frontEnd_.rows, (QStringList{"External port mapping success", "External ip : 203.0.113.7",
                                           "External ip : 0.0.0.0", "SSDP Discovery service are not running.",
                                           "No router answered (UPnP); trying again every 90 s"}));
    EXPECT_EQ(refreshes_, 4);
}

TEST_F(ServerHubUPnPTest, StartOfTheControllerIsToldInTheLog) {
    Configure(true, true);
    // Clears the rows of the set-up, so that the row looked for must come from the start itself.
    frontEnd_.rows.clear();
    hub_.StartServerCommand();
    EXPECT_TRUE(frontEnd_.rows.contains("Looking for the router (UPnP)"))
        << frontEnd_.rows.join('|').toStdString();
}

}  // namespace

namespace {

TEST_F(ServerHubUPnPTest, OptionsStoreTheSwitchesAndRestartTheServerWhenTheMappingIsAffected) {
    hub_.LoadConfiguration(Folder("share"));
    EXPECT_FALSE(hub_.InternetDiscoveryOffered());  // off as delivered
    EXPECT_FALSE(settings_.XmppAutoSignIn());

    // Only the options that are set are applied; the others leave the stored values as they are.
    ConfigureOptions options;
    options.internetDiscovery = true;
    ConfigureAnswer answer = ApplyConfigureOptions(hub_, settings_, options);
    EXPECT_EQ(answer.status, 0);
    EXPECT_FALSE(answer.restart);  // no automatic sign-in yet: nothing to map
    EXPECT_TRUE(settings_.InternetDiscovery());

    // Starts again from unset options, so this step changes the sign-in alone and internet
    // discovery stays on from the step before.
    options = ConfigureOptions();
    options.autoSignIn = true;
    answer = ApplyConfigureOptions(hub_, settings_, options);
    // Both switches are on now, so a restart is due to bring up the controller with the server.
    EXPECT_TRUE(answer.restart);
    EXPECT_TRUE(settings_.XmppAutoSignIn());
    EXPECT_TRUE(hub_.UPnPWanted());

    options.internetDiscovery = false;
    // Unset means "leave as it is", while false would turn the sign-in off.
    options.autoSignIn.reset();
    answer = ApplyConfigureOptions(hub_, settings_, options);
    // Turning discovery off ends the mapping, and that again needs a restart.
    EXPECT_TRUE(answer.restart);
    EXPECT_FALSE(hub_.UPnPWanted());
    EXPECT_TRUE(settings_.XmppAutoSignIn());  // kept for when internet discovery is on again
}

}  // namespace
