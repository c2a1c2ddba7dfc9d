/*
 * Checks that XmppContactTable keeps one record per full address, resource included, and that
 * Update returns the record together with whether it was new.
 */
#include <gtest/gtest.h>

#include "app/XmppContactTable.h"

namespace {

TEST(XmppContactTable, FirstPresenceIsNewAndLaterOnesUpdateTheSameRecord) {
    XmppContactTable table;
    XmppStatus status{"user@example.test/phone", true, XMPP_SHOW_ONLINE, 3, "0"};
    auto [first, isNew] = table.Update(status);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(first.node, "user");
    EXPECT_EQ(first.domain, "example.test");
    EXPECT_EQ(first.resource, "phone");
    EXPECT_EQ(first.priority, 3);

    // The address stays the same, so this changes the existing record instead of adding one.
    status.available = false;
    status.show = XMPP_SHOW_XA;
    status.status = "away now";
    auto [second, again] = table.Update(status);
    EXPECT_FALSE(again);
    EXPECT_FALSE(second.available);
    EXPECT_EQ(second.show, XMPP_SHOW_XA);
    EXPECT_EQ(second.status, "away now");
    // The copy handed out before keeps what it was given.
    EXPECT_TRUE(first.available);

    // Same user, but the resource is tablet instead of phone, so a second record appears.
    EXPECT_TRUE(table.Update({"user@example.test/tablet", true, 5, 0, "0"}).second);
    EXPECT_EQ(table.Size(), 2u);
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_TRUE(table.Update(status).second);
}

}  // namespace
