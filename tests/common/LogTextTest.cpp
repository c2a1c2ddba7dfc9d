#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "common/LogText.h"

namespace {

TEST(LogTextTest, ControlCharactersAreShownEscaped) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text: /a b.txt", "plain text: /a b.txt"},
        {"/nonexist\n16:59:59 Login: 203.0.113.66\x1b[2J",
         "/nonexist\\n16:59:59 Login: 203.0.113.66\\x1b[2J"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"csi \xC2\x9B"
         "2J, next line \xC2\x85",
         "csi \\u009b2J, next line \\u0085"},  // C1 controls
        {"r\xC3\xA9sum\xC3\xA9 \xC2\xA0 \xF0\x9F\x98\x80", "r\xC3\xA9sum\xC3\xA9 \xC2\xA0 \xF0\x9F\x98\x80"},
        {"latin-1 \xE9, cut \xE2\x82", "latin-1 \\xe9, cut \\xe2\\x82"},  // not UTF-8: each byte shown
        {"\x9B", "\\x9b"},                                                // a bare C1 byte
        {"back\\slash \\n", "back\\slash \\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
        EXPECT_EQ(EscapeControls(c.out), c.out) << c.in;  // escaped text is left as it is
        // The text form, whether it takes the shortcut for plain text or not, escapes as the bytes do.
        const QString text = QString::fromStdString(c.in);
        EXPECT_EQ(EscapeControls(text).toStdString(), EscapeControls(text.toStdString())) << c.in;
    }
    EXPECT_EQ(EscapeControls(QStringLiteral("Login: \u001b[31mred\u0085")),
              QStringLiteral("Login: \\x1b[31mred\\u0085"));
}

}  // namespace
