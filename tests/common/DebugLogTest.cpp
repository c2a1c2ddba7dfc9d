#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "ManualClock.h"
#include "common/DebugLog.h"

namespace {

class DebugLogTest : public testing::Test {
protected:
    void TearDown() override { LoadDebugSettings(QString()); }  // back to "off" for other tests

    QString WriteIni(const QString& level, const QString& logFile) {
        const QString path = dir_.filePath(QStringLiteral("VellumportServer.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Other]\nDebugLevel=9\n[Debug]\nDebugLevel=%1\nLogFile=%2\n")
                       .arg(level, logFile)
                       .toUtf8());
        return path;
    }
    QString LogPath() const { return dir_.filePath(QStringLiteral("server.log")); }
    QByteArray ReadLog() const {
        QFile file(LogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void LoadWithClock(const QString& ini) { LoadDebugSettings(ini, &clock_); }

    QTemporaryDir dir_;
    ManualClock clock_{0xFFFFFF00u};  // 256 ms before the counter wraps
};

TEST_F(DebugLogTest, LevelComesFromTheDebugSection) {
    struct Case {
        const char* text;
        uint32_t level;
    } cases[] = {{"4", 4}, {"2", 2}, {"abc", 0}, {"3 # comment", 3}, {"", 0}};
    for (const Case& c : cases) {
        LoadDebugSettings(WriteIni(QString::fromLatin1(c.text), QString()));
        EXPECT_EQ(DebugLevel(), c.level) << c.text;
        EXPECT_EQ(DebugLogFile(), QString());
    }
    LoadDebugSettings(dir_.filePath(QStringLiteral("missing.ini")));
    EXPECT_EQ(DebugLevel(), 0u);
}

TEST_F(DebugLogTest, QuotedValuesStandWithoutTheirQuotes) {
    const QString spaced = dir_.filePath(QStringLiteral("with space.log"));
    struct Case {
        QString level, logFile;
        uint32_t wantLevel;
        QString wantFile;
    } cases[] = {
        {"\"4\"", "\"" + spaced + "\"", 4, spaced},
        {"'3'", "'" + spaced + "'", 3, spaced},
        {"4", "\"" + spaced, 4, "\"" + spaced},  // unmatched: kept as written
    };
    for (const Case& c : cases) {
        LoadDebugSettings(WriteIni(c.level, c.logFile));
        EXPECT_EQ(DebugLevel(), c.wantLevel) << qPrintable(c.level);
        EXPECT_EQ(DebugLogFile(), c.wantFile) << qPrintable(c.logFile);
    }
}

TEST_F(DebugLogTest, PrefixCountsFromTheStartTickAcrossTheWrap) {
    LoadWithClock(WriteIni("4", LogPath()));
    clock_.Advance(1);
    DebugPrint("one\n");
    clock_.Advance(999);  // wrapped
    DebugPrint("two %d\n", 2);
    clock_.Advance(82007);
    DebugPrint("three\n");
    EXPECT_EQ(ReadLog(), QByteArray("0.001 one\n1.000 two 2\n83.007 three\n"));
}

TEST_F(DebugLogTest, LongMessageIsCutTo1024Characters) {
    LoadWithClock(WriteIni("4", LogPath()));
    const std::string longText(3000, 'x');
    DebugPrint("%s", longText.c_str());
    // The limit applies to the message alone; the time prefix comes on top of it.
    EXPECT_EQ(ReadLog(), QByteArray("0.000 ") + QByteArray(1024, 'x'));

    // Entries are appended, so the first one has to go before the second can be compared alone.
    QFile::remove(LogPath());
    // Shows that characters are counted, not bytes: 1500 of them take 3000 bytes, and the 1024
    // kept take 2048. A cut after 1024 bytes would leave only 512.
    const QString wide = QString(1500, QChar(0x00E9));  // two bytes each in UTF-8
    DebugPrint("%s", qUtf8Printable(wide));
    EXPECT_EQ(QString::fromUtf8(ReadLog()), QStringLiteral("0.000 ") + QString(1024, QChar(0x00E9)));
}

// Request text cannot forge an entry or reach the terminal: only the final newline stays a newline.
TEST_F(DebugLogTest, ControlCharactersInMessagesAreEscaped) {
    LoadWithClock(WriteIni("4", LogPath()));
    DebugPrint("CHttpClientSocket: \"%s\"\n", "/nonexist\n16:59:59 Login: 203.0.113.66\x1b[2J");
    // Of the closing \r\n only the \n survives as a line break; the \r before it is escaped like
    // any other control character.
    DebugPrint("boundary:\n%s", "\r\n--XyZ\r\n");
    // A message without a final newline gets none added.
    DebugPrint("no end %s", "\t");
    EXPECT_EQ(ReadLog(),
              QByteArray("0.000 CHttpClientSocket: \"/nonexist\\n16:59:59 Login: 203.0.113.66\\x1b[2J\"\n"
                         "0.000 boundary:\\n\\r\\n--XyZ\\r\n"
                         "0.000 no end \\t"));
}

TEST_F(DebugLogTest, DeletedLogFileIsCreatedAgainAndMissingFolderIsSkipped) {
    LoadWithClock(WriteIni("4", LogPath()));
    DebugPrint("first\n");
    ASSERT_TRUE(QFile::remove(LogPath()));
    DebugPrint("second\n");
    EXPECT_EQ(ReadLog(), QByteArray("0.000 second\n"));

    LoadWithClock(WriteIni("4", dir_.filePath(QStringLiteral("no/such/folder/log.txt"))));
    DebugPrint("goes to standard error only\n");
    // The missing folder is not created for the log's sake.
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("no"))));
}

// A log file named where another user may have put a link first writes nothing through it.
TEST_F(DebugLogTest, ALinkInPlaceOfTheLogFileIsNotFollowed) {
    const QString victim = dir_.filePath(QStringLiteral("victim.txt"));
    // The temporary creates an empty file and closes it at once, so content found in it later must
    // have come through the link.
    QFile(victim).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(victim, LogPath()));
    LoadWithClock(WriteIni("4", LogPath()));
    DebugPrint("$(touch /tmp/owned)\n");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray());
}

TEST_F(DebugLogTest, ConcurrentEntriesStayWholeLines) {
    LoadWithClock(WriteIni("4", LogPath()));
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                DebugPrint("thread %d line %d %s\n", t, i, std::string(200, 'a' + t).c_str());
        });
    for (std::thread& thread : threads) thread.join();

    const QList<QByteArray> lines = ReadLog().split('\n');
    // Each of the 800 entries ends in a newline, so the split yields 801 parts, the last one
    // empty.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    for (int i = 0; i < kThreads * kLines; ++i) {
        // An entry has six words: time, "thread", number, "line", number and the run of letters.
        // Two entries mixed together would change the word count or put a foreign letter into the
        // run.
        const QList<QByteArray> words = lines[i].split(' ');
        ASSERT_EQ(words.size(), 6) << lines[i].constData();
        const int t = words[2].toInt();
        EXPECT_EQ(words[5], QByteArray(200, char('a' + t)));
    }
}

}  // namespace
