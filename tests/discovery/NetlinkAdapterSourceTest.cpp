/*
 * Reads the adapter table inside the lab's namespaces and compares it with the links, addresses
 * and routes configured there. Refresh() builds a new table for each call, so a result reflects
 * the kernel's state at that moment and nothing from an earlier read. Log text is checked too,
 * because it tells whether the lookup of a gateway's MAC failed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "LogCapture.h"
#include "NetnsTest.h"
#include "discovery/AdapterTable.h"

using testing::HasSubstr;
using testing::Not;

namespace {

using Mac = std::array<uint8_t, 8>;

// Mac has 8 bytes, so an initializer with six leaves the last two zero, and {} stands for a MAC
// that is not known.
AdapterEntry Ethernet(const char* name, Mac mac, const char* address, const char* mask, const char* gateway,
                      Mac gatewayMac) {
    return AdapterEntry{name, 6, mac, IF_TYPE_ETHERNET_CSMACD, address, mask, gateway, gatewayMac};
}

class NetlinkAdapterSourceTest : public NetnsTest {
protected:
    // Refreshes a table read in `role`'s namespace; returns its entries.
    std::vector<AdapterEntry> Refresh(NetnsLab::Role role, bool* refreshed = nullptr) {
        std::vector<AdapterEntry> entries;
        EXPECT_TRUE(Lab().RunIn(role, [&] {
            AdapterTable table;
            const bool any = table.RefreshAdapterTable();
            if (refreshed) *refreshed = any;
            // The entries are copied out because the table ends with the lambda.
            entries = table.Entries();
        }));
        return entries;
    }
};

// Loopback and the unaddressed veth pair are left out; the rest come in link order with their first
// address, the gateway of the default route and the gateway's MAC as its bridge answered.
TEST_F(NetlinkAdapterSourceTest, ReadsAddressedLinksInOrderWithTheirGateway) {
    // Empties the neighbour cache, so that the gateway's MAC has to be asked for again.
    ASSERT_TRUE(Lab().Ip(NetnsLab::kServer, "neigh flush all"));
    LogCapture log(4);
    bool refreshed = false;
    const std::vector<AdapterEntry> entries = Refresh(NetnsLab::kServer, &refreshed);
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(entries,
              (std::vector<AdapterEntry>{
                  Ethernet("s0", {0x02, 0x77, 0, 0, 0, 0x01}, "10.77.0.1", "255.255.255.0", "10.77.0.254",
                           {0x02, 0x77, 0, 0, 0, 0xfe}),
                  Ethernet("s1", {0x02, 0x78, 0, 0, 0, 0x01}, "10.78.0.1", "255.255.0.0", "0.0.0.0", {}),
              }));
    EXPECT_THAT(log.Messages(), HasSubstr("10.77.0.1 (02:77:00:00:00:01) - 10.77.0.254\n"
                                          "10.78.0.1 (02:78:00:00:00:01) - 0.0.0.0\n"));
    // s1 has no gateway, and a failed lookup on its behalf would leave a line here.
    EXPECT_THAT(log.Messages(), Not(HasSubstr("SendARP")));
}

TEST_F(NetlinkAdapterSourceTest, SilentGatewayLeavesTheGatewayMacZero) {
    LogCapture log(2);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<AdapterEntry> entries = Refresh(NetnsLab::kQuiet);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(entries, (std::vector<AdapterEntry>{Ethernet("q0", {0x02, 0x79, 0, 0, 0, 0x01}, "10.79.0.1",
                                                           "255.255.255.0", "10.79.0.200", {})}));
    // The exact match also shows that the failure is logged once.
    EXPECT_EQ(log.Messages(), "SendARP fail 1.\n");
}

TEST_F(NetlinkAdapterSourceTest, LinksFollowTheirCurrentState) {
    ASSERT_TRUE(Lab().Ip(NetnsLab::kServer, "addr flush dev s1"));
    ASSERT_TRUE(Lab().Ip(NetnsLab::kServer, "route del default"));
    ASSERT_TRUE(Lab().Ip(NetnsLab::kServer, "addr add 10.81.0.1/24 dev n0"));
    const std::vector<AdapterEntry> entries = Refresh(NetnsLab::kServer);
    // s1 has lost both of its addresses and drops out, while n0 has gained one and appears. The
    // lab gives n0 no fixed MAC, so fields are compared singly instead of whole entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].adapterName, "s0");
    EXPECT_EQ(entries[0].gateway, "0.0.0.0");
    EXPECT_EQ(entries[0].gatewayMac, Mac{});
    EXPECT_EQ(entries[1].adapterName, "n0");
    EXPECT_EQ(entries[1].address, "10.81.0.1");

    // Back to the lab's layout for the other tests of this program.
    EXPECT_TRUE(Lab().Ip(NetnsLab::kServer, "addr flush dev n0"));
    EXPECT_TRUE(Lab().Ip(NetnsLab::kServer, "addr add 10.78.0.1/16 brd + dev s1"));
    EXPECT_TRUE(Lab().Ip(NetnsLab::kServer, "addr add 10.80.0.1/24 brd + dev s1"));
    EXPECT_TRUE(Lab().Ip(NetnsLab::kServer, "route add default via 10.77.0.254 dev s0"));
}

}  // namespace
