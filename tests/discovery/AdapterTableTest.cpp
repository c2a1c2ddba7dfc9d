/*
 * Tests the table of network adapters that finds the MAC to give a peer and the adapter to report.
 * A fake source stands in for the system: Load hands it a list and refreshes the table, which
 * reads the adapters and then asks for the gateway MACs. The tests then query the table, or look
 * at which gateways were asked and what was logged. The last test runs a refresh and a lookup on
 * two threads.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "LogCapture.h"
#include "discovery/AdapterTable.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

using Mac = std::array<uint8_t, 8>;

AdapterEntry Entry(const char* name, const char* address, const char* mask, const char* gateway, Mac mac,
                   uint32_t type = IF_TYPE_ETHERNET_CSMACD) {
    AdapterEntry entry;
    entry.adapterName = name;
    // Six of the eight bytes in Mac are used; the rest stay zero.
    entry.addressLength = 6;
    entry.mac = mac;
    entry.type = type;
    entry.address = address;
    entry.mask = mask;
    entry.gateway = gateway;
    return entry;
}

const Mac kMacA = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const Mac kMacB = {0x02, 0xBB, 0x00, 0x00, 0x00, 0x02};
const Mac kMacPpp = {0x02, 0x50, 0x50, 0x00, 0x00, 0x01};
const Mac kGatewayMac = {0x02, 0x99, 0x00, 0x00, 0x00, 0xFE};

uint32_t Ip(const char* dotted) {
    // inet_addr yields network byte order, the form in which the tests pass a peer to MacForPeer.
    return ::inet_addr(dotted);
}

// The system as a list; gateways in `answering` answer with kGatewayMac.
class FakeSource : public IAdapterSource {
public:
    std::vector<AdapterEntry> adapters;
    std::vector<std::string> answering;
    bool readable = true;
    std::function<void()> duringResolve;
    std::vector<std::string> asked;  // gateways asked, in order

    bool ReadAdapters(std::vector<SystemAdapter>& out) override {
        // The list is left untouched on failure, so the table itself must see to it that no old
        // entries remain.
        if (!readable) return false;
        out.clear();
        int index = 1;
        for (const AdapterEntry& entry : adapters) out.push_back({++index, entry});
        return true;
    }
    bool ResolveGatewayMac(const SystemAdapter& adapter, Mac& mac) override {
        asked.push_back(adapter.entry.gateway);
        // Runs on the refreshing thread in the middle of a refresh, which lets a test hold the
        // refresh at this point.
        if (duringResolve) duringResolve();
        mac = {0xEE, 0xEE};  // the table must not keep what a failed answer left behind
        if (std::find(answering.begin(), answering.end(), adapter.entry.gateway) == answering.end())
            return false;
        mac = kGatewayMac;
        return true;
    }
};

class AdapterTableTest : public testing::Test {
protected:
    // The table owns the source; source_ is only a way to reach it and is valid as long as table_
    // lives. It must be declared before table_, whose initializer reads it.
    AdapterTableTest() : source_(new FakeSource), table_(std::unique_ptr<IAdapterSource>(source_)) {}

    void Load(std::vector<AdapterEntry> adapters) {
        source_->adapters = std::move(adapters);
        table_.RefreshAdapterTable();
    }

    FakeSource* source_;
    AdapterTable table_;
};

TEST_F(AdapterTableTest, MacForPeerTakesTheFirstAdapterOnThePeersSubnet) {
    Load({Entry("wlan0", "192.168.1.20", "255.255.255.0", "192.168.1.1", kMacA),
          Entry("eth0", "192.168.1.30", "255.255.255.0", "192.168.1.1", kMacB),
          Entry("eth1", "10.8.0.5", "255.255.0.0", "0.0.0.0", kMacB)});
    struct Case {
        const char* peer;
        std::optional<std::string> mac;
    } cases[] = {
        {"192.168.1.77", "001a2b3c4d5e"},  // both on this subnet: the first listed wins
        {"192.168.1.20", "001a2b3c4d5e"}, {"10.8.200.1", "02bb00000002"},  // the /16 of the third
        {"192.168.2.77", std::nullopt},                                    // outside every subnet
        {"10.9.0.5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(table_.MacForPeer(Ip(c.peer)), c.mac) << c.peer;
}

TEST_F(AdapterTableTest, EmptyTableAnswersNothing) {
    EXPECT_EQ(table_.MacForPeer(Ip("192.168.1.5")), std::nullopt);
    EXPECT_EQ(table_.ChooseReportedAdapter("203.0.113.9"), std::nullopt);
    // The source could be read but listed no adapters, and that also counts as a failed refresh.
    EXPECT_FALSE(table_.RefreshAdapterTable());
}

TEST_F(AdapterTableTest, ChooseReportedAdapterRules) {
    const AdapterEntry ethernet = Entry("eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1", kMacA);
    const AdapterEntry noGateway = Entry("eth1", "10.8.0.5", "255.255.0.0", "0.0.0.0", kMacB);
    const AdapterEntry ppp = Entry("ppp0", "100.64.3.4", "255.255.255.255", "0.0.0.0", kMacPpp, IF_TYPE_PPP);
    const AdapterEntry pppNoMac =
        Entry("ppp1", "100.64.3.5", "255.255.255.255", "0.0.0.0", Mac{}, IF_TYPE_PPP);
    // Two kinds qualify: an adapter with a gateway and a PPP adapter with a MAC. Without a WAN
    // address PPP goes first wherever it is listed; with one, list order decides between them. If
    // neither kind is present, the last entry is taken, so a filled table still gives an answer.
    struct Case {
        const char* what;
        std::vector<AdapterEntry> table;
        const char* wan;
        const char* chosen;
    } cases[] = {
        {"no WAN address: the PPP adapter even after a gateway", {ethernet, ppp}, "", "ppp0"},
        {"WAN 0.0.0.0 is no WAN address", {ethernet, ppp}, "0.0.0.0", "ppp0"},
        {"WAN known: the first of either rule", {ethernet, ppp}, "203.0.113.9", "eth0"},
        {"WAN known, PPP listed first", {ppp, ethernet}, "203.0.113.9", "ppp0"},
        {"PPP without MAC does not count", {pppNoMac, ethernet}, "", "eth0"},
        {"nothing qualifies: the last entry", {ethernet, noGateway}, "", "eth1"},
        {"nothing qualifies, gateway last", {noGateway, ethernet}, "", "eth0"},
    };
    for (const Case& c : cases) {
        Load(c.table);
        const std::optional<AdapterEntry> chosen = table_.ChooseReportedAdapter(c.wan);
        ASSERT_TRUE(chosen.has_value()) << c.what;
        EXPECT_EQ(chosen->adapterName, c.chosen) << c.what;
    }
}

TEST_F(AdapterTableTest, RefreshSkipsUnaddressedAdaptersAndAsksOnlyRealGateways) {
    LogCapture log(2);
    source_->answering = {"192.168.1.1"};
    Load({Entry("eth0", "0.0.0.0", "0.0.0.0", "192.168.9.1", kMacA),  // gateway, but no address
          Entry("eth1", "192.168.1.20", "255.255.255.0", "192.168.1.1", kMacA),
          Entry("eth2", "10.0.0.2", "255.0.0.0", "0.0.0.0", kMacB),
          Entry("eth3", "10.1.0.2", "255.0.0.0", "", kMacB),
          Entry("eth4", "172.16.0.2", "255.255.0.0", "172.16.0.1", kMacB)});  // does not answer

    EXPECT_THAT(source_->asked, ElementsAre("192.168.1.1", "172.16.0.1"));
    const std::vector<AdapterEntry> entries = table_.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].adapterName, "eth1");
    EXPECT_EQ(entries[0].gatewayMac, kGatewayMac);
    // Covers adapters never asked about as well as eth4, whose failed answer left 0xEE bytes that
    // must not reach the table.
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].gatewayMac, Mac{}) << entries[i].adapterName;
    // One line for the one gateway that was asked and did not answer.
    EXPECT_EQ(log.Messages(), "SendARP fail 1.\n");
}

TEST_F(AdapterTableTest, EachEntryIsTracedAtLevelFour) {
    source_->answering = {"192.168.1.1"};
    {
        // The inner block ends this capture before the one at level 4 begins.
        LogCapture log(3);
        Load({Entry("eth1", "192.168.1.20", "255.255.255.0", "192.168.1.1", kMacA)});
        EXPECT_THAT(log.Messages(), Not(HasSubstr("192.168.1.20")));
    }
    LogCapture log(4);
    Load({Entry("eth1", "192.168.1.20", "255.255.255.0", "192.168.1.1", kMacA),
          Entry("eth2", "10.0.0.2", "255.0.0.0", "0.0.0.0", kMacB)});
    EXPECT_EQ(log.Messages(),
              "192.168.1.20 (00:1A:2B:3C:4D:5E) - 192.168.1.1\n"
              "10.0.0.2 (02:BB:00:00:00:02) - 0.0.0.0\n");
}

TEST_F(AdapterTableTest, RefreshReplacesTheWholeTable) {
    Load({Entry("eth0", "192.168.1.20", "255.255.255.0", "0.0.0.0", kMacA),
          Entry("eth1", "10.0.0.2", "255.0.0.0", "0.0.0.0", kMacB)});
    source_->adapters = {Entry("eth1", "10.0.0.2", "255.0.0.0", "0.0.0.0", kMacB)};
    EXPECT_TRUE(table_.RefreshAdapterTable());
    // Only eth0 was on this subnet, so a match would mean that the old entry had survived.
    EXPECT_EQ(table_.MacForPeer(Ip("192.168.1.5")), std::nullopt);

    source_->readable = false;
    EXPECT_FALSE(table_.RefreshAdapterTable());
    // A failed read empties the table instead of keeping the last good one.
    EXPECT_TRUE(table_.Entries().empty());
}

// A reader during a refresh waits for the whole new table instead of seeing a half-built one.
TEST_F(AdapterTableTest, ReaderWaitsForARefreshInProgress) {
    Load({Entry("old", "192.168.1.20", "255.255.255.0", "0.0.0.0", kMacA)});
    // Only new0 has a gateway to ask, so the hook below runs once; a second set_value on the same
    // promise would throw. new1 comes after it and is the entry the reader must find.
    source_->adapters = {Entry("new0", "10.0.0.2", "255.0.0.0", "10.0.0.1", kMacB),
                         Entry("new1", "192.168.1.30", "255.255.255.0", "0.0.0.0", kMacPpp)};
    std::promise<void> resolving;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    source_->duringResolve = [&] {
        resolving.set_value();
        released.wait();
    };
    std::thread refresher([this] { table_.RefreshAdapterTable(); });
    // Makes sure the refresh is under way before the reader starts; otherwise the reader could
    // finish early with the old table.
    resolving.get_future().wait();
    auto reader = std::async(std::launch::async, [this] { return table_.MacForPeer(Ip("192.168.1.5")); });
    // A timeout is the wanted result: the lookup is still blocked after 100 ms.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    // This is new1's MAC. The old table would have given 001a2b3c4d5e, and a table holding only
    // new0 no value.
    EXPECT_EQ(reader.get(), std::optional<std::string>("025050000001"));
    refresher.join();
}

}  // namespace
