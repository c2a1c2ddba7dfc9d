/*
 * Checks the Firewall_ helpers without touching a real firewall. A scripted backend returns the
 * outcomes a test has set while a log capture collects the messages, so both the boolean answer
 * and the exact text are compared. The backend for systems without a managed firewall covers the
 * case in which there is nothing to open.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "reach/Firewall.h"
#include "reach/FirewallBackend.h"
#include "reach/NoFirewallBackend.h"

namespace {

// A firewall whose answers the test sets.
class ScriptedFirewall : public FirewallBackend {
public:
    QString Name() const override { return "scripted"; }
    FirewallOutcome Query(uint16_t, bool& enabled) override {
        // Filled in whatever the outcome is, so a test can combine a failure with either value.
        enabled = enabled_;
        return query;
    }
    FirewallOutcome Add(uint16_t) override {
        ++adds;
        return add;
    }
    FirewallOutcome Remove() override { return remove; }

    bool enabled_ = false;
    int adds = 0;
    FirewallOutcome query, add, remove;
};

TEST(Firewall, EachFailureIsLoggedWithTheFirewallsErrorAndAnswersFalse) {
    LogCapture log(2);
    ScriptedFirewall firewall;
    firewall.query = FirewallOutcome::Fail("NOT_RUNNING");
    firewall.add = FirewallOutcome::Refused("Not Authorized(uid)");
    firewall.remove = FirewallOutcome::Fail("INVALID_ZONE: home");
    EXPECT_FALSE(Firewall_HasException(firewall, 80));
    EXPECT_FALSE(Firewall_AddException(firewall, 80));
    firewall.add = FirewallOutcome::Fail("COMMAND_FAILED: nft");
    EXPECT_FALSE(Firewall_AddException(firewall, 80));
    EXPECT_FALSE(Firewall_RemoveException(firewall));
    // Four calls give six lines: one for the query, two for each add and one for the remove. An
    // add asks first, and a failed query does not stop it from trying. A refusal is logged without
    // the firewall's own text, a failure with it.
    EXPECT_EQ(log.Messages(),
              "FireWall_IsAppEnabled2: fail NOT_RUNNING\n"
              "FireWall_IsAppEnabled2: fail NOT_RUNNING\n"
              "Firewall exception add: access denied.\n"
              "FireWall_IsAppEnabled2: fail NOT_RUNNING\n"
              "FireWall_AddApplication2: new rule add fail COMMAND_FAILED: nft\n"
              "Firewall_RemoveApplication2: failed INVALID_ZONE: home\n");
}

TEST(Firewall, AnEnabledOpeningIsLoggedAtTracesAndNotAddedAgain) {
    LogCapture log(4);
    ScriptedFirewall firewall;
    firewall.enabled_ = true;
    EXPECT_TRUE(Firewall_AddException(firewall, 8080));
    // The query already reported the opening, so the add succeeds without reaching the backend's
    // Add.
    EXPECT_EQ(firewall.adds, 0);
    EXPECT_EQ(log.Messages(), "Firewall exception found: Vellumport Service - 8080/tcp 23077/udp\n");
}

TEST(Firewall, WithoutAManagedFirewallEveryCallSucceeds) {
    NoFirewallBackend none;
    EXPECT_TRUE(Firewall_HasException(none, 8080));
    EXPECT_TRUE(Firewall_AddException(none, 8080));
    EXPECT_TRUE(Firewall_RemoveException(none));
}

}  // namespace
