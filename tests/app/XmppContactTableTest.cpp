#include <gtest/gtest.h>

#include "app/XmppContactTable.h"

namespace {

class XmppContactTableTest : public testing::Test {
protected:
    XmppContactTableTest() { table_.SetAccount("user", "example.test"); }
    XmppContactTable table_;
};

TEST_F(XmppContactTableTest, FirstPresenceIsNewAndLaterOnesUpdateTheSameRecord) {
    XmppStatus status{"user@example.test/phone", true, XMPP_SHOW_ONLINE, 3, "0"};
    auto first = table_.Update(status);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->second);
    EXPECT_EQ(first->first.node, "user");
    EXPECT_EQ(first->first.domain, "example.test");
    EXPECT_EQ(first->first.resource, "phone");
    EXPECT_EQ(first->first.priority, 3);

    status.show = XMPP_SHOW_XA;
    status.status = "away now";
    auto second = table_.Update(status);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->second);
    EXPECT_EQ(second->first.show, XMPP_SHOW_XA);
    EXPECT_EQ(second->first.status, "away now");
    // The copy handed out before keeps what it was given.
    EXPECT_EQ(first->first.status, "0");

    EXPECT_TRUE(table_.Update({"User@Example.TEST/tablet", true, 5, 0, "0"}));
    EXPECT_EQ(table_.Size(), 2u);
    table_.Clear();
    EXPECT_EQ(table_.Size(), 0u);
    EXPECT_TRUE(table_.Update(status)->second);
}

TEST_F(XmppContactTableTest, OnlyTheAccountsOwnAvailableResourcesAreKeptUpToALimit) {
    // Another account, one whose name only begins like ours, and one on another server.
    for (const char* jid :
         {"stranger@example.test/r", "username@example.test/r", "user@example.test.evil/r", "example.test/r"})
        EXPECT_FALSE(table_.Update({jid, true, 5, 0, "0"})) << jid;
    EXPECT_EQ(table_.Size(), 0u);

    // Unavailable leaves the table, and is still handed on.
    ASSERT_TRUE(table_.Update({"user@example.test/phone", true, 5, 0, "0"}));
    const auto gone = table_.Update({"user@example.test/phone", false, 5, 0, ""});
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->first.available);
    EXPECT_EQ(table_.Size(), 0u);

    // Many resources of the account itself fill the table to its limit and no further.
    for (size_t i = 0; i < XmppContactTable::kMaxContacts + 8; ++i)
        table_.Update({"user@example.test/r" + std::to_string(i), true, 5, 0, "1"});
    EXPECT_EQ(table_.Size(), XmppContactTable::kMaxContacts);
    EXPECT_TRUE(table_.Update({"user@example.test/r0", true, 5, 0, "0"}));  // known ones still update
}

TEST(XmppContactTable, WithoutAnAccountNothingIsKept) {
    XmppContactTable table;
    EXPECT_FALSE(table.Update({"user@example.test/phone", true, 5, 0, "0"}));
}

}  // namespace
