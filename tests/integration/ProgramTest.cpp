/*
 * Starts the built server as a separate process and checks it from outside: exit status, output
 * streams, settings file, shared folder, access log and HTTP answers. Commands that end by
 * themselves go through env.Run, which returns the exit code and both streams; a server that stays
 * up lives in a QProcess, is ended with Terminate and then waited for. A server needs a stored
 * account before it serves, so tests store one with Configure or with the program's own options
 * first. The server works concurrently with the test, so a step that depends on it waits for a row
 * in its output or polls ListingStatus.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include "RawHttp.h"
#include "RunningServer.h"
#include "ServerProcess.h"
#include "Waiting.h"

namespace {

// Has to return the object unnamed, as here: QSettings can be neither copied nor moved, so
// returning a named local would not compile.
QSettings ReadSettings(const ServerEnvironment& env) {
    return QSettings(env.SettingsFile(), QSettings::IniFormat);
}

// Follows one environment from the first configuration to a clean stop: what the command prints,
// what it stores and creates, then whether a server started on those settings stays up and ends
// normally.
TEST(Program, ConfigureThenRunHeadlessAndStopOnSigterm) {
    ServerEnvironment env;
    const QString folder = env.Path("shared");
    // The folder goes in with a trailing slash, while the printed line and the stored HOME_DIR are
    // both expected without it, so this also covers the tidying of the path.
    const auto configured =
        env.Run({"--user", "u", "--password-stdin", "--folder", folder + "/", "--port", "40123"}, "pw\n");
    ASSERT_EQ(configured.exitCode, 0) << configured.err.constData();
    EXPECT_EQ(configured.out, "Account u, folder " + folder.toUtf8() + ", port 40123\n");
    EXPECT_FALSE(QDir(env.Path("home/Vellumport Shared")).exists())
        << "no default folder beside the one given";
    {
        // The block ends this QSettings before the server process starts working with the same
        // file.
        QSettings settings = ReadSettings(env);
        EXPECT_EQ(settings.value("Config/HOME_DIR").toString(), folder);
        EXPECT_EQ(settings.value("Config/HTTP_PORT").toInt(), 40123);
        EXPECT_EQ(settings.value("FTP_User/User1").toString(), "u");
        // Shows just that the password is not stored as typed; how it is stored is left open, so a
        // change of the encoding does not break this test.
        EXPECT_NE(settings.value("u/PASS").toString(), "pw");
    }
    // No server has run yet: the upload folder has to come from the configuring command itself.
    EXPECT_TRUE(QDir(folder + "/upload").exists());
    const auto othersMay =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // The AND must leave no bit over: mode 0600 passes, while 0640 fails on ReadGroup. Execute
    // bits are not in the mask.
    EXPECT_FALSE(QFile::permissions(env.SettingsFile()) & othersMay);

    QProcess server;
    env.Start(server, {"--headless"});
    // False is the good result: after 1.5 s the process has not ended. An early exit returns true
    // and fails the test with the program's stderr as the message.
    ASSERT_FALSE(server.waitForFinished(1500)) << server.readAllStandardError().constData();
    QElapsedTimer stopping;
    // Started before the signal goes out, so the time measured covers the whole shutdown.
    stopping.start();
    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(8000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    // The bound is 100 ms below the 1000 ms linger, which leaves room for timer differences.
    EXPECT_GE(stopping.elapsed(), 900);  // the exit command lingers 1000 ms
}

// All refusals share one environment, so the checks after the loop hold for the whole table: if a
// single case had stored an account or created a folder, they would fail.
TEST(Program, RefusedConfigurationExitsWithTwoAndTheReason) {
    ServerEnvironment env;
    QFile file(env.Path("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkdir(env.Path("read-only")));
    // Mode 0500: the folder can be listed and entered but not written to, which is what the check
    // for users other than root needs.
    ASSERT_TRUE(QFile::setPermissions(env.Path("read-only"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The message is searched for within stderr, so the last three rows name just the option at
    // fault. The first row sends a bare line end, which has to count as a blank password, and its
    // folder "s" would be acceptable by itself: that it is missing afterwards shows that the
    // refusal came before the folder was made.
    struct Case {
        QStringList arguments;
        QByteArray input;
        QString message;
    } cases[] = {
        {{"--user", "u", "--password-stdin", "--folder", env.Path("s")},
         "\n",
         "VellumportServer: --password-stdin: the field can not be blank.\n"},
        {{"--user", "", "--password-stdin", "--folder", env.Path("s")},
         "pw",
         "VellumportServer: --user: the field can not be blank.\n"},
        {{"--user", "u", "--password-stdin", "--folder", env.Path("a-file")},
         "pw",
         "VellumportServer: --folder " + env.Path("a-file") + ": is not a folder\n"},
        {{"--user", "u", "--password-stdin", "--folder", env.Path("no/such")},
         "pw",
         "VellumportServer: --folder " + env.Path("no/such") +
             ": cannot create folder: No such file or directory\n"},
        {{"--port", "0"}, "", "--port"},
        {{"--port", "70000"}, "", "--port"},
        {{"--autostart", "maybe"}, "", "--autostart"},
    };
    for (const Case& c : cases) {
        const auto result = env.Run(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, 2) << qPrintable(c.arguments.join(' '));
        EXPECT_TRUE(result.err.contains(c.message.toUtf8())) << result.err.constData();
        // The reason belongs on stderr alone; a confirmation on stdout would tell a script that
        // the settings were accepted.
        EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
    }
    // Root may write anywhere: the folder's mode only stops another user.
    if (::geteuid() != 0) {
        const auto result =
            env.Run({"--user", "u", "--password-stdin", "--folder", env.Path("read-only")}, "pw");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.contains("--folder " + env.Path("read-only").toUtf8() +
                                        ": the folder is not readable and writable: Permission denied\n"))
            << result.err.constData();
    }
    // FTP_User/Count is absent as long as no account is stored, so this shows that no refused
    // command left one.
    EXPECT_FALSE(ReadSettings(env).contains("FTP_User/Count"));
    EXPECT_FALSE(QDir(env.Path("s")).exists());
    EXPECT_FALSE(QDir(env.Path("home/Vellumport Shared")).exists()) << "a refused command creates no folder";
}

// The settings folder is a plain file: nothing can be stored, whoever runs the program.
TEST(Program, ConfigurationThatCannotBeStoredExitsWithTwoAndSaysSo) {
    ServerEnvironment env;
    // The settings file belongs in a folder of this name. A plain file in its place makes creating
    // that folder fail, and file modes play no part in it, so the result is the same for root.
    QFile blocker(env.Path("config/Korvanta"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // One command without an account and one with it, since both have to notice the failed write
    // instead of reporting success.
    const QStringList cases[] = {
        {"--port", "40127"},
        {"--user", "u", "--password-stdin", "--folder", env.Path("shared")},
    };
    for (const QStringList& arguments : cases) {
        const auto result = env.Run(arguments, "pw\n");
        EXPECT_EQ(result.exitCode, 2) << qPrintable(arguments.join(' '));
        EXPECT_TRUE(result.err.contains("VellumportServer: the settings could not be written to \""))
            << result.err.constData();
    }
}

// The status line of a GET of the listing of "/" with the account's credentials.
QByteArray ListingStatus(uint16_t port, const QByteArray& user, const QByteArray& password) {
    // Opens a new connection for each call, so polling works across a restart of the server. With
    // no answer, indexOf gives -1 and left(-1) is empty: callers get "" and not an error, which
    // the last check of the hand-over test uses.
    RawHttp http(port);
    http.Send("GET /.dir HTTP/1.1\r\n" + BasicAuthorization(user, password) + "\r\n\r\n");
    const QByteArray response = http.ReadResponse(2000);
    return response.left(response.indexOf("\r\n"));
}

// Covers a server that starts with nothing to serve: it says what to do, stays up, and begins to
// serve when another process stores an account, without being started again.
TEST(Program, HeadlessWithoutAccountSaysHowToCreateOne) {
    ServerEnvironment env;
    QProcess server;
    env.Start(server, {"--headless"});
    // The hint comes on stderr, and waiting has to watch the channel it comes on; the channel is
    // switched to stdout further down for the "Server Start" row.
    server.setReadChannel(QProcess::StandardError);
    EXPECT_TRUE(WaitForOutput(server, "--password-stdin"));
    EXPECT_TRUE(server.readAllStandardError().contains("Please set the login account and password.\n"));
    EXPECT_FALSE(QDir(env.Path("home/Vellumport Shared")).exists()) << "nothing is served yet";
    // The default folder is already stored as a setting although it has not been created; the
    // folder itself appears with the account, as checked below.
    EXPECT_EQ(ReadSettings(env).value("Config/HOME_DIR").toString(), env.Path("home/Vellumport Shared"));

    // The account set from another terminal reaches the waiting server, which starts serving.
    const uint16_t port = FreePort();
    // The port is set together with the account, so the waiting server has to take up both, and
    // the poll below knows where to connect.
    const auto set = env.Run({"--user", "u", "--password-stdin", "--port", QString::number(port)}, "pw\n");
    EXPECT_EQ(set.exitCode, 0) << set.err.constData();
    server.setReadChannel(QProcess::StandardOutput);
    EXPECT_TRUE(WaitForOutput(server, "Server Start\n"));
    // The row on stdout is not taken as proof that connections are accepted, so the listing is
    // polled until the new account gets in.
    EXPECT_TRUE(WaitUntil([&] { return ListingStatus(port, "u", "pw") == "HTTP/1.1 200 OK"; }, 8000));
    EXPECT_TRUE(QDir(env.Path("home/Vellumport Shared/upload")).exists()) << "made with the account";
    Terminate(server);
    EXPECT_TRUE(server.waitForFinished(8000));
}

// What phones do, as the person running the server reads it: one row per finished download, upload
// and failed login, and one common-log-format line per request in the access log.
TEST(Program, RowsAndAccessLogTellWhatPhonesDid) {
    ServerEnvironment env;
    const uint16_t port = FreePort();
    env.Configure("u", "pw", env.Path("shared"), port);
    QFile song(env.Path("shared/a.mp3"));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.write(QByteArray(5000, 'x'));
    // The 5000 bytes may still sit in QFile's buffer until here; without the close the server
    // could find a shorter file and the sizes below would not match.
    song.close();
    QProcess server;
    env.Start(server, {"--headless", "--access-log", env.Path("access.log")});
    server.setReadChannel(QProcess::StandardOutput);
    ASSERT_TRUE(WaitForOutput(server, "Server Start\n")) << server.readAllStandardError().constData();

    const QByteArray auth = BasicAuthorization("u", "pw");
    // The order matters: entry i here belongs to entry i of `ends` below. The range 10-19 includes
    // both ends, hence 10 bytes. BasicAuthorization brings no line end, so "\r\n\r\n" after it
    // closes the header and a single "\r\n" leads to another field.
    const QByteArray requests[] = {
        "GET /a.mp3 HTTP/1.1\r\n" + BasicAuthorization("u", "wrong") + "\r\n\r\n",
        "GET /a.mp3 HTTP/1.1\r\n" + auth + "\r\n\r\n",
        "GET /a.mp3 HTTP/1.1\r\n" + auth + "\r\nRange: bytes=10-19\r\n\r\n",
        "POST /upload/n.txt HTTP/1.1\r\n" + auth + "\r\nContent-Length: 5\r\n\r\nhello",
        "GET /missing.mp3 HTTP/1.1\r\n" + auth + "\r\n\r\n",
    };
    // One connection per request, and the answer is read before the next one starts, which keeps
    // the log lines in the order of the requests.
    for (const QByteArray& request : requests) {
        RawHttp http(port);
        http.Send(request);
        EXPECT_FALSE(http.ReadResponse(4000).isEmpty());
    }
    EXPECT_TRUE(WaitForOutput(server, "Received: /upload/n.txt (5 bytes) from 127.0.0.1\n"));
    {
        // The block is what cuts the upload off: `http` goes out of scope with 3000 of the
        // announced 100000 bytes sent. Declared outside, it would stay open during the wait below
        // and the row would not come.
        RawHttp http(port);  // a phone that goes in the middle of its upload
        http.Send("POST /upload/big.bin HTTP/1.1\r\n" + auth + "\r\nContent-Length: 100000\r\n\r\n" +
                  QByteArray(3000, 'b'));
    }
    EXPECT_TRUE(
        WaitForOutput(server, "Upload cut off: /upload/big.bin (3000 of 100000 bytes) from 127.0.0.1\n"));
    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(8000));
    EXPECT_FALSE(server.readAllStandardError().contains("file open fail")) << "the debug log is off";
    // Relies on WaitForOutput leaving rows in the process's buffer: the three rows looked for next
    // were printed before the ones waited for above.
    const QByteArray out = server.readAllStandardOutput();
    EXPECT_TRUE(out.contains(" Login failed: 127.0.0.1\n")) << out.constData();
    EXPECT_TRUE(out.contains(" Sent: /a.mp3 (5000 bytes, whole) to 127.0.0.1\n")) << out.constData();
    EXPECT_TRUE(out.contains(" Sent: /a.mp3 (10 bytes, range) to 127.0.0.1\n")) << out.constData();

    // Read after the server has ended, so no line is still to come. Five lines that each end in
    // '\n' split into six parts, the last one empty; a missing final line end would give five.
    const QList<QByteArray> lines = ReadFile(env.Path("access.log")).split('\n');
    ASSERT_EQ(lines.size(), 6) << "five lines, each ended; none for the upload that got no answer";
    // The last field is the number of bytes for the two downloads and "-" for the refused login,
    // the upload and the missing file.
    const char* ends[] = {"\"GET /a.mp3 HTTP/1.1\" 401 -", "\"GET /a.mp3 HTTP/1.1\" 200 5000",
                          "\"GET /a.mp3 HTTP/1.1\" 206 10", "\"POST /upload/n.txt HTTP/1.1\" 200 -",
                          "\"GET /missing.mp3 HTTP/1.1\" 404 -"};
    for (int i = 0; i < 5; ++i) {
        // The user is "u" in the 401 line too, because that request gave the right name with a
        // wrong password. The time after the bracket is not checked.
        EXPECT_TRUE(lines[i].startsWith("127.0.0.1 - u [")) << lines[i].constData();
        EXPECT_TRUE(lines[i].endsWith(ends[i])) << lines[i].constData();
    }
}

// The account is configured first, so the refusal can only be about the log. Stderr is compared as
// a whole: an additional line there fails the test.
TEST(Program, AnAccessLogThatCannotBeOpenedIsRefused) {
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("shared"), FreePort());
    const auto result = env.Run({"--headless", "--access-log", env.Path("no/such/access.log")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "VellumportServer: --access-log " + env.Path("no/such/access.log").toUtf8() +
                              ": cannot open the access log: No such file or directory\n");
}

TEST(Program, ADisplayThatDoesNotAnswerMeansHeadless) {
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("shared"), int(FreePort()));
    // A changed copy of the environment, set on the process by hand, takes the place of env.Start
    // here. No --headless is given either: the program has to fall back by itself when the display
    // does not answer.
    QProcessEnvironment gone = env.Environment();
    gone.insert("DISPLAY", ":54321");  // named, but no X server has that number
    QProcess server;
    server.setProcessEnvironment(gone);
    server.start(ServerEnvironment::Program(), QStringList{});
    EXPECT_TRUE(WaitForOutput(server, "Server Start\n"));
    EXPECT_TRUE(server.readAllStandardError().contains("the display \":54321\" does not answer"));
    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(8000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(Program, AnInstanceLockThatCannotBeMadeEndsWithTheReason) {
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("shared"), int(FreePort()));
    // Even root cannot open a folder as the lock file.
    ASSERT_TRUE(QDir().mkpath(env.Path("runtime/QLX_PERSONAL_CLOUD_SERVER.lock")));
    QElapsedTimer elapsed;
    elapsed.start();
    const auto result = env.Run({"--headless"});
    // Status 1, unlike the 2 of a refused option: the command was fine, but the program could not
    // start.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("cannot create the instance lock")) << result.err.constData();
    EXPECT_LT(elapsed.elapsed(), 4000) << "no wait for an instance that does not exist";
}

// Two meetings with a running instance: a plain second start gives way to it with status 0, while
// -UNINSTALL ends it first and then removes the settings.
TEST(Program, SecondStartLeavesTheFirstRunningAndUninstallEndsIt) {
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("shared"), 40124);
    QProcess first;
    env.Start(first, {"--headless"});
    // Also gives the first instance a second to establish itself, so that the next start finds it.
    ASSERT_FALSE(first.waitForFinished(1000));

    const auto second = env.Run({"--headless"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err,
              "Vellumport Server is already running (PID " + QByteArray::number(first.processId()) + ")\n");
    EXPECT_EQ(first.state(), QProcess::Running);

    // Kept now because QProcess reports a process id of 0 once the process has ended, and the
    // message checked below names the old one.
    const qint64 pid = first.processId();
    const auto uninstall = env.Run({"-UNINSTALL"}, {}, 40000);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err.constData();
    // A short wait is enough: the uninstall command has returned, and it must not do so before the
    // instance is gone.
    EXPECT_TRUE(first.waitForFinished(1000)) << "the removal waited for the instance to end";
    EXPECT_TRUE(first.readAllStandardOutput().contains(
        "Ending: the program's settings are being removed (-UNINSTALL)\n"));
    // The third section, u, bears the account's own name, so the removal has to look up the stored
    // accounts and cannot work from fixed names alone.
    EXPECT_TRUE(uninstall.out.startsWith("Ended the running server (PID " + QByteArray::number(pid) +
                                         ")\nRemoved the settings sections Config, FTP_User, u from "))
        << uninstall.out.constData();
    QSettings settings = ReadSettings(env);
    EXPECT_FALSE(settings.contains("Config/HOME_DIR"));
    EXPECT_FALSE(settings.contains("FTP_User/Count"));
    EXPECT_FALSE(settings.contains("u/PASS")) << "no enciphered password stays behind";
}

// Stored by the later start alone, the change would not reach the server, and the running instance
// would write its own account back over it.
TEST(Program, OptionsGivenWhileAnInstanceRunsAreAppliedByIt) {
    ServerEnvironment env;
    const uint16_t port = FreePort();
    env.Configure("alice", "pw-a", env.Path("shared"), port);
    QProcess server;
    env.Start(server, {"--headless"});
    ASSERT_TRUE(WaitForOutput(server, "Server Start\n"));
    ASSERT_EQ(ListingStatus(port, "alice", "pw-a"), "HTTP/1.1 200 OK");

    // Neither folder nor port is given; the printed line must show the ones in use, so a partial
    // change keeps the rest.
    const auto handed = env.Run({"--user", "bob", "--password-stdin"}, "pw-b\n");
    EXPECT_EQ(handed.exitCode, 0) << handed.err.constData();
    EXPECT_EQ(handed.out, "Account bob, folder " + env.Path("shared").toUtf8() + ", port " +
                              QByteArray::number(port) + "\n");
    // Stop, 1000 ms, start: bob is let in once the server listens again.
    EXPECT_TRUE(WaitUntil([&] { return ListingStatus(port, "bob", "pw-b") == "HTTP/1.1 200 OK"; }, 8000));
    // The new account replaces the old one and is not added beside it.
    EXPECT_EQ(ListingStatus(port, "alice", "pw-a"), "HTTP/1.1 401 Authorization Required");

    // A refusal comes back with its reason and status, and changes nothing.
    const auto refused = env.Run({"--folder", env.Path("no/such")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("--folder " + env.Path("no/such").toUtf8() + ": cannot create folder: "))
        << refused.err.constData();
    EXPECT_FALSE(server.readAllStandardError().contains("Share folder"))
        << "the refusal is the later start's";
    EXPECT_EQ(server.state(), QProcess::Running);

    // The access log is opened at the start only: refused, with what to do, rather than dropped.
    const auto accessLog = env.Run({"--access-log", env.Path("access.log"), "--port", "1"});
    EXPECT_EQ(accessLog.exitCode, 2);
    EXPECT_TRUE(accessLog.err.contains("--access-log " + env.Path("access.log").toUtf8() +
                                       ": the server is already running"))
        << accessLog.err.constData();
    EXPECT_FALSE(QFile::exists(env.Path("access.log")));
    EXPECT_EQ(ListingStatus(port, "bob", "pw-b"), "HTTP/1.1 200 OK") << "nothing else was handed on";

    Terminate(server);
    ASSERT_TRUE(server.waitForFinished(8000));
    // Read only after the server has ended, so an old account written back during shutdown would
    // show up here.
    QSettings settings = ReadSettings(env);
    EXPECT_EQ(settings.value("FTP_User/User1").toString(), "bob");
    EXPECT_EQ(settings.value("Config/HOME_DIR").toString(), env.Path("shared"));
    EXPECT_EQ(ListingStatus(port, "bob", "pw-b"), "");  // the instance has ended
}

// Neither process is known beforehand to win, so the test asks just that one ends and the other
// stays, whichever it is.
TEST(Program, TwoStartsAtTheSameMomentLeaveExactlyOneRunning) {
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("shared"), 40125);
    QProcess a, b;
    env.Start(a, {"--headless"});
    env.Start(b, {"--headless"});
    const bool aEnded = a.waitForFinished(3000);
    // If a ended, b gets a full 3 s to prove that it stays. If a did not, b has already had those
    // 3 s while a was waited for, and 100 ms is enough to notice its end.
    const bool bEnded = b.waitForFinished(aEnded ? 3000 : 100);
    EXPECT_NE(aEnded, bEnded);
    QProcess& survivor = aEnded ? b : a;
    Terminate(survivor);
    EXPECT_TRUE(survivor.waitForFinished(8000));
}

TEST(Program, StaleInstanceSocketIsRecovered) {
    ServerEnvironment env;
    env.Configure("u", "pw", env.Path("shared"), 40126);
    // What a crash leaves behind: the socket file without a process.
    QFile stale(env.Path("runtime/QLX_PERSONAL_CLOUD_SERVER"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QProcess server;
    env.Start(server, {"--headless"});
    // Still running after 1.5 s means that the leftover file was neither taken for a live
    // instance, which would end this start, nor a reason to fail.
    EXPECT_FALSE(server.waitForFinished(1500));
    Terminate(server);
    EXPECT_TRUE(server.waitForFinished(8000));
}

// No account is configured here: both options have to answer with status 0 in an empty
// environment.
TEST(Program, HelpAndVersion) {
    ServerEnvironment env;
    const auto help = env.Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--password-stdin"));
    const auto version = env.Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("Vellumport Server "));
}

}  // namespace
