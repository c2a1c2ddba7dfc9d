#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/HeadlessFrontEnd.h"

namespace {

std::string Contents(FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
    return text;
}

// Each row stays one line on the terminal, and no escape sequence in it reaches the terminal.
TEST(HeadlessFrontEndTest, RowsAreOneLineWithControlCharactersEscaped) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    HeadlessFrontEnd frontEnd(out, err);
    frontEnd.AddLogRow(QStringLiteral("16:59:58"), QStringLiteral("Login: 10.0.0.2"));
    frontEnd.AddLogRow(QStringLiteral("16:59:59"), QStringLiteral("a\nb\r\u001b[2J\tc\u009b"));
    EXPECT_EQ(Contents(out), "16:59:58 Login: 10.0.0.2\n16:59:59 a\\nb\\r\\x1b[2J\\tc\\u009b\n");
    EXPECT_EQ(Contents(err), "");
    std::fclose(out);
    std::fclose(err);
}

}  // namespace
