// The record of a ranged upload's parts: what it reads back from its file, and when it covers the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <utility>
#include <vector>

#include "http/UploadRecord.h"

namespace {

// Checks the record from two sides: what the object answers and what its text file holds. Tests
// either add byte ranges and reopen the file with a second record, or write the text by hand and
// load it. The folder is new for each test, but the cases of a table share one path in it, so a
// case begins by replacing the file through Start or WriteText.
class UploadRecordTest : public testing::Test {
protected:
    std::string Path() const { return QFile::encodeName(dir_.filePath("f.bin.part.ranges")).toStdString(); }
    void WriteText(const QByteArray& text) {
        QFile file(dir_.filePath("f.bin.part.ranges"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray Text() const {
        QFile file(dir_.filePath("f.bin.part.ranges"));
        // The marker keeps a file that cannot be opened apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir_;
};

TEST_F(UploadRecordTest, PartsInAnyOrderCoverTheFileOnlyWhenEveryByteCame) {
    const struct {
        const char* name;
        // First and last byte offset, both included: 0-499 and 500-999 make 1000 bytes.
        std::vector<std::pair<int64_t, int64_t>> parts;
        bool covers;
        // One past the highest byte received, whatever is missing below it. The case with byte 500
        // missing still gives 1000, so an End equal to the total does not prove that the file is
        // covered.
        int64_t end;
    } cases[] = {
        {"in order", {{0, 499}, {500, 999}}, true, 1000},
        {"last first", {{500, 999}, {0, 499}}, true, 1000},
        {"overlapping", {{0, 600}, {400, 999}}, true, 1000},
        {"one inside another", {{0, 999}, {10, 20}}, true, 1000},
        {"a hole", {{0, 499}, {501, 999}}, false, 1000},
        {"the first byte missing", {{1, 999}}, false, 1000},
        {"the last byte missing", {{0, 998}}, false, 999},
        {"three closing a gap", {{0, 9}, {20, 999}, {10, 19}}, true, 1000},
        {"nothing", {}, false, 0},
    };
    for (const auto& c : cases) {
        UploadRecord record(Path());
        ASSERT_TRUE(record.Start(1000)) << c.name;
        for (const auto& [start, end] : c.parts) ASSERT_TRUE(record.Add(start, end)) << c.name;
        EXPECT_EQ(record.Covers(), c.covers) << c.name;
        EXPECT_EQ(record.End(), c.end) << c.name;
        // Read back as after a restart, it says the same.
        UploadRecord again(Path());
        // The first record is still alive here, so Add must have put its lines in the file by the
        // time it returned.
        ASSERT_TRUE(again.Load()) << c.name;
        EXPECT_EQ(again.Total(), 1000) << c.name;
        EXPECT_EQ(again.Covers(), c.covers) << c.name;
        EXPECT_EQ(again.End(), c.end) << c.name;
    }
}

// What a crash or a stranger may leave in the file: nothing it does not state whole counts.
TEST_F(UploadRecordTest, OnlyWholeLinesAboutTheFileCount) {
    const struct {
        const char* name;
        // A bad line is dropped whole and reading goes on after it. With a total of 10 the last
        // valid offset is 9; trimming 5-10 or swapping 9-5 would wrongly complete the file. The
        // text with zeros needs its length, 22, because a plain C string would end at the first
        // zero.
        QByteArray text;
        bool loads;
        bool covers;
    } cases[] = {
        {"whole", "total 10\n0-4\n5-9\n", true, true},
        {"last line cut short", "total 10\n0-4\n5-", true, false},
        {"last line without its newline", "total 10\n0-4\n5-9", true, false},
        {"a byte beyond the total", "total 10\n0-4\n5-10\n", true, false},
        {"end before start", "total 10\n0-4\n9-5\n", true, false},
        {"negative", "total 10\n0-4\n-5-9\n", true, false},
        {"zeros left by a crash", QByteArray("total 10\n0-4\n\0\0\0\0\n5-9\n", 22), true, true},
        {"no total", "0-9\n", false, false},
        {"total cut short", "total 1", false, false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        WriteText(c.text);
        UploadRecord record(Path());
        EXPECT_EQ(record.Load(), c.loads) << c.name;
        EXPECT_EQ(record.Covers(), c.covers) << c.name;
    }
}

TEST_F(UploadRecordTest, ALineCutShortIsCutOffSoTheNextStaysWhole) {
    WriteText("total 10\n0-4\n5");
    UploadRecord record(Path());
    ASSERT_TRUE(record.Load());
    // Appended right behind the stray 5, this line would read 55-9, which ends before it starts,
    // and a later load would lose bytes 5 to 9.
    ASSERT_TRUE(record.Add(5, 9));
    EXPECT_EQ(Text(), "total 10\n0-4\n5-9\n");
    EXPECT_TRUE(record.Covers());
}

TEST_F(UploadRecordTest, StartReplacesAndRemoveDeletes) {
    WriteText("total 10\n0-9\n");
    UploadRecord record(Path());
    // The old ranges must go together with the old total: a surviving 0-9 would claim bytes that
    // the new upload has not received.
    ASSERT_TRUE(record.Start(20));
    EXPECT_EQ(Text(), "total 20\n");
    EXPECT_FALSE(record.Covers());
    record.Remove();
    EXPECT_FALSE(QFile::exists(dir_.filePath("f.bin.part.ranges")));
    EXPECT_FALSE(UploadRecord(Path()).Load());
}

}  // namespace
