#include <gtest/gtest.h>

#include "http/CXmlDocument.h"

namespace {

TEST(CXmlDocument, SelfClosingTagsOpenUpForTheirFirstChild) {
    CXmlDocument document("<?xml?>\r\n");
    document.AppendElement("root a=\"1\"");
    document.EnterElement();
    document.AppendElement("empty");
    document.AppendElement("entered");
    document.EnterElement();
    document.LeaveElement();  // entered, but nothing added: stays self-closing
    document.AppendElement("parent");
    document.EnterElement();
    document.AppendElement("child", "x<y");
    document.AppendElement("child", "");
    document.LeaveElement();
    document.LeaveElement();
    EXPECT_EQ(document.Text(),
              "<?xml?>\r\n<root a=\"1\">\r\n<empty/>\r\n<entered/>\r\n<parent>\r\n<child>x&lt;y</child>\r\n<child/>\r\n"
              "</parent>\r\n</root>\r\n");
}

TEST(CXmlDocument, EscapingAndUtf8Repair) {
    EXPECT_EQ(EscapeXmlText("a<b>&c\"d'e"), "a&lt;b&gt;&amp;c\"d'e");
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // outside the basic plane: one 4-byte sequence
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", "?"},
        {"a\xC3", "a?"},                 // cut sequence
        {"\xED\xA0\x80", "???"},         // an encoded surrogate is not UTF-8
        {"\xC0\xAF", "??"},              // overlong
        {"\xF4\x90\x80\x80", "????"},    // beyond U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(ToValidUtf8(c.in), c.out) << c.in;
}

}  // namespace
