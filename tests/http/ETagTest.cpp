/*
 * Checks the file tag and the hex digits it is made of. The tag test builds its expected string
 * with AppendHex64, which the first test checks on its own.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdint>
#include <fstream>

#include "http/ETag.h"

namespace {

TEST(ETagTest, HexHasNoLeadingZerosButZeroIsOneDigit) {
    const struct {
        uint64_t value;
        const char* hex;
    } cases[] = {
        {0, "0"},
        {0xF, "f"},
        {0x10, "10"},
        {0xABC, "abc"},
        {0x100000000, "100000000"},
        {0x1000000000000000, "1000000000000000"},
        {UINT64_MAX, "ffffffffffffffff"},
    };
    for (const auto& c : cases) {
        // The leading "x" shows that digits are appended and earlier text is kept.
        std::string text = "x";
        AppendHex64(text, c.value);
        EXPECT_EQ(text, std::string("x") + c.hex) << c.hex;
    }
}

TEST(ETagTest, TagIsInodeSizeAndMicrosecondTime) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("ten.bin")).toStdString();
    std::ofstream(path) << "0123456789";
    // Only the modification time is set, and only after the write, which would otherwise replace
    // it.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);

    // The inode differs from run to run, so it is read from the file; the size, 10 bytes, is the
    // fixed "a".
    std::string expected = "\"";
    AppendHex64(expected, status.st_ino);
    expected += "-a-60a2418202240\"";  // 1700000000 s and 123456 us; the nanoseconds below are dropped
    EXPECT_EQ(MakeETag(path), expected);
}

TEST(ETagTest, MissingFileHasNoTag) {
    QTemporaryDir dir;
    EXPECT_EQ(MakeETag(dir.filePath(QStringLiteral("missing")).toStdString()), std::nullopt);
}

}  // namespace
