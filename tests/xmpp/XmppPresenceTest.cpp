/*
 * Checks the helpers behind presence reports. PresenceStatus turns the text fields of a presence,
 * null where one is absent, into a status, or into nothing for an error. CutUtf8 shortens text to
 * a byte limit, and DelayStamp writes a time as text.
 */
#include <gtest/gtest.h>

#include "xmpp/XmppPresence.h"

namespace {

struct ShowCase {
    const char* show;
    int expected;
};

// The match is exact and case-sensitive: "AWAY" and the unknown "sleeping" count as online, just
// like a missing value.
TEST(XmppPresence, ShowValues) {
    const ShowCase cases[] = {{nullptr, XMPP_SHOW_ONLINE}, {"", XMPP_SHOW_ONLINE},
                              {"away", XMPP_SHOW_AWAY},    {"xa", XMPP_SHOW_XA},
                              {"dnd", XMPP_SHOW_DND},      {"chat", XMPP_SHOW_CHAT},
                              {"AWAY", XMPP_SHOW_ONLINE},  {"sleeping", XMPP_SHOW_ONLINE}};
    for (const ShowCase& c : cases) {
        // The fields are, in order, the sender, type, show, priority and status.
        PresenceFields fields{"user@example.test/phone", nullptr, c.show, nullptr, nullptr};
        auto status = PresenceStatus(fields);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->show, c.expected) << (c.show ? c.show : "(none)");
    }
}

TEST(XmppPresence, TypeDecidesAvailabilityAndErrorsAreDropped) {
    EXPECT_FALSE(PresenceStatus({"a@b/c", "error", nullptr, nullptr, "0"}));
    auto gone = PresenceStatus({"a@b/c", "unavailable", nullptr, "5", "0"});
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->available);
    EXPECT_EQ(gone->priority, 5);
    auto here = PresenceStatus({"a@b/c", nullptr, nullptr, nullptr, "0"});
    ASSERT_TRUE(here);
    EXPECT_TRUE(here->available);
    EXPECT_EQ(here->priority, 0);
    EXPECT_EQ(here->status, "0");
    EXPECT_EQ(here->jid, "a@b/c");
}

// 99999999999 does not fit a 32-bit int and gives 0 instead of being clamped to the largest value.
TEST(XmppPresence, PriorityThatIsNoNumberCountsAsNone) {
    const std::pair<const char*, int> cases[] = {
        {"-31", -31}, {"x", 0}, {"", 0}, {"99999999999", 0}, {"127", 127}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PresenceStatus({"a@b/c", nullptr, nullptr, text, nullptr})->priority, expected) << text;
}

TEST(XmppPresence, StatusIsCutAtACharacterBoundary) {
    // 299 ASCII bytes and a 2-byte character: taking it would make 301 bytes.
    const std::string twoByte = std::string(299, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(CutUtf8(twoByte, 300), std::string(299, 'a'));
    // 298 + 2 bytes fill the limit of 300 exactly, so the character stays.
    const std::string exact = std::string(298, 'a') + "\xC3\xA9" + "tail";
    EXPECT_EQ(CutUtf8(exact, 300), std::string(298, 'a') + "\xC3\xA9");
    // 297 + 4 would make 301 bytes, so the whole character goes, not just its last byte.
    const std::string fourByte = std::string(297, 'a') + "\xF0\x9F\x98\x80";
    EXPECT_EQ(CutUtf8(fourByte, 300), std::string(297, 'a'));
    EXPECT_EQ(CutUtf8("short", 300), "short");
    // PresenceStatus applies the 300-byte limit itself: 299 bytes are left of the text above.
    auto status = PresenceStatus({"a@b/c", nullptr, nullptr, nullptr, twoByte.c_str()});
    EXPECT_EQ(status->status.size(), 299u);
}

// The input is seconds since 1970. The date has no dashes, the time keeps its colons, and no zone
// is appended.
TEST(XmppPresence, DelayStampIsUtcInTheCompactForm) {
    EXPECT_EQ(DelayStamp(0), "19700101T00:00:00");
    EXPECT_EQ(DelayStamp(1700000000), "20231114T22:13:20");
}

}  // namespace
