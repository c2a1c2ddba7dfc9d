#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <thread>

#include "ScopedEnvironment.h"
#include "Waiting.h"
#include "platform/SingleInstance.h"

namespace {

// A process that listens on `socketPath` and holds its lock as the account `user`, writing what it
// receives to `heardPath`; with `takeFolder`, it first makes that folder its own.
class OtherUserListener {
public:
    OtherUserListener(const QString& user, const QString& socketPath, const QString& heardPath,
                      const QString& takeFolder = {})
        : heardPath_(heardPath) {
        // The lock and the socket's file are made as root, where the other account could not; the
        // socket listens, and so answers as that account, after the switch.
        const char* script = R"(
import fcntl, os, pwd, socket, sys
path, heard, folder, user = sys.argv[1:5]
account = pwd.getpwnam(user)
if folder:
    os.mkdir(folder, 0o700)
    os.chown(folder, account.pw_uid, account.pw_gid)
lock = open(path + ".lock", "w")
fcntl.flock(lock, fcntl.LOCK_EX)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chmod(path, 0o666)
out = open(heard, "wb", buffering=0)
os.setgid(account.pw_gid)
os.setuid(account.pw_uid)
server.listen(8)
print("listening", flush=True)
while True:
    client, _ = server.accept()
    client.settimeout(2)
    try:
        while data := client.recv(4096):
            out.write(data)
    except OSError:
        pass
    client.close()
)";
        process_.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script),
                                                   socketPath, heardPath, takeFolder, user});
        listening_ = process_.waitForReadyRead(5000) && process_.readLine().startsWith("listening");
    }
    ~OtherUserListener() {
        process_.kill();
        process_.waitForFinished(3000);
    }
    bool Listening() const { return listening_; }
    QByteArray Heard() const {
        QFile file(heardPath_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString heardPath_;
    QProcess process_;
    bool listening_ = false;
};

TEST(SingleInstance, LaterStartHandsItsCommandToTheRunningOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    SingleInstance running(path);
    ASSERT_EQ(running.Acquire(), SingleInstance::Claim::Acquired);
    QSignalSpy received(&running, &SingleInstance::CommandReceived);

    SingleInstance later(path);
    EXPECT_TRUE(later.IsAnotherRunning());
    EXPECT_EQ(later.Acquire(), SingleInstance::Claim::AnotherRunning);
    EXPECT_TRUE(later.SendToRunning(QStringLiteral("open")));
    EXPECT_TRUE(later.SendToRunning(QStringLiteral("exit")));
    while (received.count() < 2 && received.wait(3000)) {
    }
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[0][0].toString(), QStringLiteral("open"));
    EXPECT_EQ(received[1][0].toString(), QStringLiteral("exit"));
}

// A command may ask the user first (a message box with its own event loop, in which the sender hangs
// up): the socket must survive that, and the next command still arrive. A later start waits for the
// instance to end, and takes its place once it has.
TEST(SingleInstance, ACommandThatWaitsForTheUserOutlivesItsSender) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    auto running = std::make_unique<SingleInstance>(path);
    ASSERT_EQ(running->Acquire(), SingleInstance::Claim::Acquired);
    QStringList heard;
    QObject::connect(running.get(), &SingleInstance::CommandReceived, [&](const QString& command) {
        heard << command;
        QEventLoop question;
        QTimer::singleShot(300, &question, &QEventLoop::quit);
        question.exec();
    });
    SingleInstance later(path);
    ASSERT_TRUE(later.SendToRunning(QStringLiteral("exit")));
    ASSERT_TRUE(later.SendToRunning(QStringLiteral("open")));
    EXPECT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return heard.size() == 2;
        },
        5000));
    EXPECT_EQ(heard, (QStringList{"exit", "open"}));

    EXPECT_FALSE(later.WaitUntilNoneRunning(200));
    EXPECT_EQ(later.AcquireWithin(200), SingleInstance::Claim::AnotherRunning);
    running.reset();
    EXPECT_TRUE(later.WaitUntilNoneRunning(0));
    EXPECT_EQ(later.AcquireWithin(1000), SingleInstance::Claim::Acquired);
}

// A request may carry a password: it travels only over a socket nobody else may open, and its
// answer comes back on the same connection.
TEST(SingleInstance, ALaterStartsRequestGetsTheRunningOnesAnswer) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    SingleInstance running(path);
    ASSERT_EQ(running.Acquire(), SingleInstance::Claim::Acquired);
    const auto othersMay = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFileInfo(path).permissions() & othersMay);
    QList<QByteArray> requests;
    running.SetRequestHandler([&requests](const QByteArray& request) {
        requests << request;
        return "answer " + QByteArray::number(requests.size());
    });
    QSignalSpy commands(&running, &SingleInstance::CommandReceived);

    std::optional<QByteArray> first, second;
    std::atomic<bool> done = false;
    // The asker waits for the answer, so it runs beside the running instance's event loop.
    std::thread later([&] {
        const SingleInstance asker(path);
        first = asker.AskRunning("configure {\"password\":\" p w\"}");
        second = asker.AskRunning("?");
        done = true;
    });
    const bool answered = ProcessEventsUntil([&] { return done.load(); });
    later.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(first, QByteArray("answer 1"));
    EXPECT_EQ(second, QByteArray("answer 2"));
    EXPECT_EQ(requests, (QList<QByteArray>{"configure {\"password\":\" p w\"}", "?"}));
    EXPECT_EQ(commands.count(), 0);  // a request is not a command
}

// What keeps a start from becoming the running instance is a failure that says why, never a silent
// success: a folder that cannot be made, a lock reached through a link, a socket that cannot listen.
TEST(SingleInstance, WhatCannotBeMadeSafelyIsAFailureThatSaysWhy) {
    QTemporaryDir dir, elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("planted")), dir.filePath("linked.lock")));
    const QString tooLong = dir.filePath(QString(120, QLatin1Char('n')));  // beyond a socket address
    const struct {
        const char* name;
        QString path;
        QString says;
    } cases[] = {
        {"folder cannot be made", dir.filePath(QStringLiteral("gone/deeper/instance")),
         dir.filePath(QStringLiteral("gone/deeper")) + QStringLiteral("\": No such file or directory")},
        {"lock is a link", dir.filePath(QStringLiteral("linked")),
         dir.filePath(QStringLiteral("linked.lock")) +
             QStringLiteral("\": Too many levels of symbolic links")},
        {"cannot listen", tooLong, QStringLiteral("cannot listen on \"") + tooLong},
    };
    for (const auto& c : cases) {
        SingleInstance instance(c.path);
        EXPECT_EQ(instance.Acquire(), SingleInstance::Claim::Failed) << c.name;
        EXPECT_TRUE(instance.ErrorText().contains(c.says))
            << c.name << ": " << qPrintable(instance.ErrorText());
        EXPECT_FALSE(SingleInstance(c.path).IsAnotherRunning()) << c.name << ": no lock is left held";
    }
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("planted")))) << "the link was followed";
}

TEST(SingleInstance, SocketLeftByACrashIsReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    // A bound socket whose owner is gone: connecting to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    SingleInstance instance(path);
    EXPECT_FALSE(instance.IsAnotherRunning());
    ASSERT_EQ(instance.Acquire(), SingleInstance::Claim::Acquired);
    QSignalSpy received(&instance, &SingleInstance::CommandReceived);
    EXPECT_TRUE(SingleInstance(path).SendToRunning(QStringLiteral("open")));
    EXPECT_TRUE(received.wait(3000));
}

TEST(SingleInstance, NothingRunningMeansNobodyTakesTheCommand) {
    QTemporaryDir dir;
    SingleInstance lone(dir.filePath(QStringLiteral("instance")));
    EXPECT_FALSE(lone.IsAnotherRunning());
    EXPECT_FALSE(lone.SendToRunning(QStringLiteral("open"), 200));
    EXPECT_EQ(lone.AskRunning("configure {}", 200), std::nullopt);
}

// Another account of this machine: without a runtime folder it takes the names in the shared temporary
// folder first, and listens where the old name was, holding its lock; it must receive nothing, and this
// user's server must refuse the folder it took instead of using it.
TEST(SingleInstanceAmongUsers, ANameTakenByAnotherUserIsNeitherUsedNorTalkedTo) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "skipped: needs root and setpriv to act as a second account";
    QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
    const QString taken = shared.filePath(QStringLiteral("vellumport-server-0"));
    const QString heard = shared.filePath(QStringLiteral("heard"));
    OtherUserListener listener(QStringLiteral("nobody"), shared.filePath("QLX_PERSONAL_CLOUD_SERVER-0"),
                               heard, taken);
    ASSERT_TRUE(listener.Listening());

    ScopedEnvironment environment;
    environment.Set("XDG_RUNTIME_DIR", std::nullopt);
    environment.Set("TMPDIR", QFile::encodeName(shared.path()));
    SingleInstance victim;
    EXPECT_FALSE(victim.IsAnotherRunning());
    EXPECT_EQ(victim.AskRunning("configure {\"password\":\"NewSecret-42\"}", 500), std::nullopt);
    EXPECT_EQ(victim.Acquire(), SingleInstance::Claim::Failed);
    EXPECT_TRUE(victim.ErrorText().contains(
        taken + QStringLiteral("\" for the instance lock: it belongs to another user")))
        << qPrintable(victim.ErrorText());
    EXPECT_EQ(listener.Heard(), QByteArray()) << "the other user heard the request";
}

// The socket in this user's own folder, listened on by a process of another user: a later start sends
// it nothing.
TEST(SingleInstanceAmongUsers, APeerOfAnotherUserIsNotTalkedTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to listen as a second account";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance"));
    const QString heard = dir.filePath(QStringLiteral("heard"));
    OtherUserListener listener(QStringLiteral("nobody"), path, heard);
    ASSERT_TRUE(listener.Listening());
    SingleInstance later(path);
    EXPECT_TRUE(later.IsAnotherRunning());
    EXPECT_EQ(later.AskRunning("configure {\"password\":\"NewSecret-42\"}", 500), std::nullopt);
    EXPECT_FALSE(later.SendToRunning(QStringLiteral("exit"), 500));
    EXPECT_EQ(listener.Heard(), QByteArray());
}

}  // namespace
