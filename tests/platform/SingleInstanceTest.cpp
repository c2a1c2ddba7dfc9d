#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "Waiting.h"
#include "platform/SingleInstance.h"

namespace {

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

TEST(SingleInstance, ALockThatCannotBeMadeIsAFailureThatSaysWhy) {
    QTemporaryDir dir;
    SingleInstance instance(dir.filePath(QStringLiteral("gone/instance")));  // the folder does not exist
    EXPECT_EQ(instance.Acquire(), SingleInstance::Claim::Failed);
    EXPECT_TRUE(instance.ErrorText().contains(dir.filePath(QStringLiteral("gone/instance.lock"))))
        << qPrintable(instance.ErrorText());
    EXPECT_TRUE(instance.ErrorText().contains(QStringLiteral("No such file or directory")));
    EXPECT_FALSE(instance.IsAnotherRunning());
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

}  // namespace
