/*
 * Checks XML that is built as strings, from nested elements down to single bytes. The first test
 * takes one document through append, enter and leave calls and compares its whole text. The other
 * two run tables of byte strings through the escaping and repair functions, and through
 * AppendXmlTextOfBytes, which has to give the same result while appending. Escaped strings are
 * also parsed back with Qt's reader.
 */
#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <string>

#include "http/CXmlDocument.h"

namespace {

TEST(CXmlDocument, SelfClosingTagsOpenUpForTheirFirstChild) {
    CXmlDocument document("<?xml?>\r\n");
    // Name and attribute go in as one string, yet the end tag expected below is </root>, so the
    // name has to stop at the space.
    document.AppendElement("root a=\"1\"");
    document.EnterElement();
    document.AppendElement("empty");
    document.AppendElement("entered");
    document.EnterElement();
    document.LeaveElement();  // entered, but nothing added: stays self-closing
    document.AppendElement("parent");
    document.EnterElement();
    document.AppendElement("child", "x<y");
    // Empty content must give <child/>, not <child></child>.
    document.AppendElement("child", "");
    document.LeaveElement();
    document.LeaveElement();
    EXPECT_EQ(document.Text(),
              "<?xml?>\r\n<root "
              "a=\"1\">\r\n<empty/>\r\n<entered/>\r\n<parent>\r\n<child>x&lt;y</child>\r\n<child/>\r\n"
              "</parent>\r\n</root>\r\n");
}

// Every name must leave the document well-formed; only what XML cannot carry is changed.
TEST(CXmlDocument, EscapedTextAndAttributesParseBack) {
    const struct {
        // parsed differs from in where a character was replaced: "a<b>" comes back whole, but byte
        // 1 between a and b comes back as "a?b". The string with a null byte passes its length, 8,
        // because a plain literal would end at the null.
        std::string in, text, attribute, parsed;
    } cases[] = {
        {"a<b>&c\"d'e", "a&lt;b&gt;&amp;c\"d'e", "a&lt;b&gt;&amp;c&quot;d'e", "a<b>&c\"d'e"},
        {"q\"x", "q\"x", "q&quot;x", "q\"x"},
        {"a\x01"
         "b",
         "a?b", "a?b", "a?b"},
        {std::string("nul\0\x08\x0B\x0C\x1F", 8), "nul?????", "nul?????", "nul?????"},
        {"non\xEF\xBF\xBE-\xEF\xBF\xBF-\xEF\xBF\xBD", "non?-?-\xEF\xBF\xBD", "non?-?-\xEF\xBF\xBD",
         "non?-?-\xEF\xBF\xBD"},  // U+FFFE and U+FFFF go; U+FFFD stays
        {"del\x7F\xC2\x85", "del\x7F\xC2\x85", "del\x7F\xC2\x85", "del\x7F\xC2\x85"},  // allowed as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeXmlText(c.in), c.text) << c.in;
        EXPECT_EQ(EscapeXmlAttribute(c.in), c.attribute) << c.in;
        std::string appended = "kept";
        AppendXmlTextOfBytes(appended, c.in);
        EXPECT_EQ(appended, "kept" + c.text) << c.in;

        const std::string document = "<e a=\"" + c.attribute + "\">" + c.text + "</e>";
        QXmlStreamReader reader(QByteArray::fromStdString(document));
        ASSERT_TRUE(reader.readNextStartElement()) << c.in << ": " << reader.errorString().toStdString();
        // Read before readElementText, which moves the reader on to the end tag, where the
        // attributes are gone.
        const std::string attribute = reader.attributes().value(QStringLiteral("a")).toString().toStdString();
        const std::string text = reader.readElementText().toStdString();
        EXPECT_FALSE(reader.hasError()) << c.in << ": " << reader.errorString().toStdString();
        EXPECT_EQ(text, c.parsed) << c.in;
        EXPECT_EQ(attribute, c.parsed) << c.in;
    }
}

TEST(CXmlDocument, EscapingAndUtf8Repair) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // outside the basic plane: one 4-byte sequence
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", "?"},
        {"a\xC3", "a?"},               // cut sequence
        {"\xED\xA0\x80", "???"},       // an encoded surrogate is not UTF-8
        {"\xC0\xAF", "??"},            // overlong
        {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToValidUtf8(c.in), c.out) << c.in;
        std::string appended;  // the listing's one-pass form: repaired and escaped
        // The added "<&" directly follows a cut sequence in "a\xC3": the repair must not swallow
        // it, giving "a?&lt;&amp;".
        AppendXmlTextOfBytes(appended, c.in + "<&");
        EXPECT_EQ(appended, c.out + "&lt;&amp;") << c.in;
    }
}

}  // namespace
