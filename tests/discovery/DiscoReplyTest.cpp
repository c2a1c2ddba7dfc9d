/*
 * Checks the layout of the discovery reply in memory, without a network: 4 bytes of magic, 32 of
 * name, 4 of port and 16 of MAC text, 56 in all. SetHeader() also clears the MAC field, so a reply
 * gets its header first and its MAC afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/DiscoReply.h"

namespace {

// Returns the field at its full width, padding included, so that stray bytes after a short name
// would show up in the comparison.
std::string NameField(const DiscoReply& reply) {
    const auto& b = reply.Bytes();
    return std::string(b.begin() + DiscoReply::kNameOffset,
                       b.begin() + DiscoReply::kNameOffset + DiscoReply::kNameSize);
}

std::string Zeros(size_t count) {
    return std::string(count, '\0');
}

TEST(DiscoReplyTest, HeaderHoldsMagicNamePortAndAnEmptyMac) {
    DiscoReply reply;
    // Set ahead of the header on purpose, to leave something for the clearing to remove.
    reply.SetMac("001a2b3c4d5e");
    reply.SetHeader(QStringLiteral("OFFICE-PC"), 38204);
    // The 9 bytes of the name and 23 zeros make up the 32-byte field.
    const std::string expected = std::string("\xFF\x11\x11\xFF", 4) + "OFFICE-PC" + Zeros(23) +
                                 std::string("\x00\x00\x95\x3C", 4) + Zeros(16);
    const auto& b = reply.Bytes();
    EXPECT_EQ(std::string(b.begin(), b.end()), expected);
}

TEST(DiscoReplyTest, PortIsBigEndian32Bits) {
    struct Case {
        uint16_t port;
        const char bytes[4];
    } cases[] = {{38204, {0, 0, '\x95', '\x3C'}}, {80, {0, 0, 0, 80}}, {65535, {0, 0, '\xFF', '\xFF'}}};
    for (const Case& c : cases) {
        DiscoReply reply;
        reply.SetHeader(QStringLiteral("pc"), c.port);
        const auto& b = reply.Bytes();
        // Compared by length, because the leading bytes of the port are zero: 38204 is 0x95 * 256
        // + 0x3C, and 80 fits in the last byte.
        EXPECT_EQ(std::string(b.begin() + DiscoReply::kPortOffset, b.begin() + DiscoReply::kPortOffset + 4),
                  std::string(c.bytes, 4))
            << c.port;
    }
}

TEST(DiscoReplyTest, NameIsCutToThirtyTwoBytesByWholeCharacters) {
    const QString a31(31, QLatin1Char('a'));
    // The limit counts UTF-8 bytes, but a character is kept or dropped whole: 30 letters and a
    // three-byte character make 33 bytes, so the character goes and two zeros fill its place. A
    // name of exactly 32 bytes has no terminating zero, so a reader must stop at the end of the
    // field.
    struct Case {
        const char* what;
        QString name;
        std::string field;
    } cases[] = {
        {"exactly 32 bytes fill the field", QString(32, QLatin1Char('n')), std::string(32, 'n')},
        {"33 bytes lose the last character", QString(33, QLatin1Char('n')), std::string(32, 'n')},
        {"two-byte character across the end", a31 + QChar(0x00E9), std::string(31, 'a') + Zeros(1)},
        {"two-byte character that fits", QString(30, QLatin1Char('a')) + QChar(0x00E9),
         std::string(30, 'a') + "\xC3\xA9"},
        {"three-byte character across the end", QString(30, QLatin1Char('a')) + QChar(0x20AC),
         std::string(30, 'a') + Zeros(2)},
        {"four-byte character (surrogate pair) across the end",
         QString(29, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x93\xB1"),
         std::string(29, 'a') + Zeros(3)},
        {"four-byte character that fits",
         QString(28, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x93\xB1"),
         std::string(28, 'a') + "\xF0\x9F\x93\xB1"},
        {"short name is zero-terminated", QStringLiteral("Büro"), std::string("B\xC3\xBCro") + Zeros(27)},
        {"empty name", QString(), Zeros(32)},
    };
    for (const Case& c : cases) {
        DiscoReply reply;
        reply.SetHeader(c.name, 1);
        EXPECT_EQ(NameField(reply), c.field) << c.what;
    }
}

TEST(DiscoReplyTest, MacTextIsZeroTerminatedInItsField) {
    DiscoReply reply;
    reply.SetHeader(QStringLiteral("pc"), 1);
    reply.SetMac("001a2b3c4d5e");
    const auto& b = reply.Bytes();
    EXPECT_EQ(std::string(b.begin() + DiscoReply::kMacOffset, b.end()), "001a2b3c4d5e" + Zeros(4));
    // A later MAC replaces the earlier one without a new header; both have 12 characters, so four
    // zeros remain.
    reply.SetMac("02bb00000002");
    EXPECT_EQ(std::string(b.begin() + DiscoReply::kMacOffset, b.end()), "02bb00000002" + Zeros(4));
}

}  // namespace
