#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "FakeRouter.h"
#include "ManualClock.h"
#include "reach/UPnPFinder.h"

namespace {

const QString kIpConn = "urn:upnp-org:serviceId:WANIPConn1";
const QString kPppConn = "urn:upnp-org:serviceId:WANPPPConn1";
// The address of this computer towards the router. Mappings whose client is another address belong
// to other machines and must survive.
const QString kLocal = "192.168.77.10";

// The result is in network byte order, the form in which the finder reports addresses to its
// owner.
uint32_t Ipv4(const char* dotted) {
    return ::inet_addr(dotted);
}

// A finder on a clock the test moves, with a device finder the test drives.
class UPnPFinderTest : public testing::Test {
protected:
    UPnPFinderTest()
        : finder_(
              owner_,
              [this] {
                  auto made = std::make_unique<FakeDeviceFinder>();
                  search_ = made.get();
                  return made;
              },
              [](const QString& gateway) { return gateway == "192.168.77.1" ? kLocal : QString(); }, "pc",
              8080, clock_) {}

    static std::shared_ptr<FakeDevice> Router(const std::vector<std::shared_ptr<FakeWanService>>& services,
                                              const QString& udn = "uuid:wan-conn") {
        auto device =
            std::make_shared<FakeDevice>("WANConnectionDevice", udn, "http://192.168.77.1:5000/rootDesc.xml");
        // A vector of FakeWanService pointers does not convert to one of interface pointers, so
        // the elements are converted one by one.
        device->services.assign(services.begin(), services.end());
        return device;
    }

    // One setup attempt in which the first search finds `device`.
    void FindOnFirstSearch(const std::shared_ptr<IUPnPDevice>& device) {
        // A failed assertion leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(finder_.InitFinder());
        finder_.StartSetupSearch();
        // Taking the newest search lets a test call this helper several times. Last() is the
        // handle of that same entry.
        auto& search = search_->searches.back();
        search.callback->DeviceAdded(search_->Last(), device);
        search.callback->SearchComplete(search_->Last());
        finder_.DispatchEvents();
    }

    std::vector<FakeFinderOwner::Note> Notes(UPnPNote code) const {
        std::vector<FakeFinderOwner::Note> picked;
        for (const auto& note : owner_.notes)
            if (note.kind == code) picked.push_back(note);
        return picked;
    }

    FakeFinderOwner owner_;
    FakeDeviceFinder* search_ = nullptr;
    ManualClock clock_{5000};
    // Must stay the last member: it is built with owner_ and with lambdas that use search_ and
    // now_, so those have to be initialised before it and destroyed after it.
    UPnPFinder finder_;
};

TEST_F(UPnPFinderTest, NoDeviceInEitherSearchFailsAndLeavesNothingRunning) {
    ASSERT_TRUE(finder_.InitFinder());
    finder_.StartSetupSearch();
    ASSERT_EQ(search_->searches.size(), 1u);
    EXPECT_EQ(search_->searches[0].type, "urn:schemas-upnp-org:device:WANConnectionDevice:1");
    search_->searches[0].callback->SearchComplete(1);
    finder_.DispatchEvents();
    ASSERT_EQ(search_->searches.size(), 2u);
    EXPECT_TRUE(search_->searches[0].cancelled);
    EXPECT_EQ(search_->searches[1].type, "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
    EXPECT_TRUE(owner_.notes.empty());

    search_->searches[1].callback->SearchComplete(2);
    finder_.DispatchEvents();
    EXPECT_EQ(owner_.notes, (std::vector<FakeFinderOwner::Note>{{UPnPNote::MappingFailed, 0}}));
    EXPECT_EQ(owner_.state, UPnPMappingState::Failed);
    EXPECT_TRUE(search_->searches[1].cancelled);
    EXPECT_FALSE(finder_.Searching());
}

TEST_F(UPnPFinderTest, RouterThatAnswersOnlyTheSecondSearchIsMappedThroughItsDeviceTree) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    auto root = std::make_shared<FakeDevice>("Router", "uuid:root", "http://192.168.77.1:5000/rootDesc.xml");
    auto wanDevice = std::make_shared<FakeDevice>("WANDevice", "uuid:wan");
    auto connection = std::make_shared<FakeDevice>("WANConnectionDevice", "uuid:conn");
    connection->services = {service};
    wanDevice->children = {connection};
    root->children = {wanDevice};

    ASSERT_TRUE(finder_.InitFinder());
    finder_.StartSetupSearch();
    search_->searches[0].callback->SearchComplete(1);
    finder_.DispatchEvents();
    auto& second = search_->searches.at(1);
    // A device of the first, cancelled search no longer counts.
    second.callback->DeviceAdded(1, Router({std::make_shared<FakeWanService>(kIpConn)}, "uuid:stale"));
    second.callback->DeviceAdded(2, root);
    second.callback->SearchComplete(2);
    finder_.DispatchEvents();

    EXPECT_EQ(finder_.DeviceCount(), 3u);
    EXPECT_EQ(finder_.GatewayAddress(), "192.168.77.1");
    ASSERT_EQ(service->mappings.size(), 1u);
    const FakeMapping& m = service->mappings[0];
    EXPECT_EQ(m.remoteHost, "");
    EXPECT_EQ(m.externalPort, 8080);
    EXPECT_EQ(m.protocol, "TCP");
    EXPECT_EQ(m.internalPort, 8080);
    EXPECT_EQ(m.client, kLocal);
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.description, "ucpc");
    EXPECT_EQ(m.lease, 0u);
    EXPECT_EQ(Notes(UPnPNote::Mapped).size(), 1u);
    EXPECT_EQ(Notes(UPnPNote::MappingFailed).size(), 0u);
    EXPECT_FALSE(finder_.Searching());
}

TEST_F(UPnPFinderTest, GatewayAddressIsTheHostOfTheDescriptionUrl) {
    // The cases are a URL with port and path, one without a port and one without a path.
    const std::pair<const char*, const char*> cases[] = {
        {"http://192.168.1.1:5431/dyndev/uuid:0000e0", "192.168.1.1"},
        {"http://192.168.1.1/rootDesc.xml", "192.168.1.1"},
        {"http://10.0.0.138:49152", "10.0.0.138"},
    };
    for (const auto& [url, host] : cases) {
        auto device = std::make_shared<FakeDevice>("Router", QString("uuid:") + url, url);
        // Each pass is a new setup on the same finder, so the address has to follow the newest
        // device.
        FindOnFirstSearch(device);
        EXPECT_EQ(finder_.GatewayAddress(), host) << url;
    }
}

TEST_F(UPnPFinderTest, DeviceTreeIsSearchedTenLevelsBelowTheRoot) {
    auto root = std::make_shared<FakeDevice>("level 0", "uuid:0");
    auto parent = root;
    for (int level = 1; level <= 12; ++level) {
        auto child =
            std::make_shared<FakeDevice>(QString("level %1").arg(level), QString("uuid:%1").arg(level));
        parent->children = {child};
        parent = child;
    }
    FindOnFirstSearch(root);
    // The chain has 13 devices, levels 0 to 12. Levels 0 to 10 are taken, which makes 11, and the
    // last two are left out.
    EXPECT_EQ(finder_.DeviceCount(), 11u);
}

TEST_F(UPnPFinderTest, OldMappingOfThisComputerIsReplacedAndTheScanFollowsTheShiftedEntries) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    // Only the middle entry is this computer's. The last one has a description that merely begins
    // with "ucpc" and another client address, so it must stay.
    service->mappings = {{"", 5000, "TCP", 5000, "192.168.77.20", true, "foreign", 0},
                         {"", 7000, "TCP", 7000, kLocal, true, "ucpc", 0},
                         {"", 6000, "UDP", 6000, "192.168.77.21", true, "ucpc2", 0}};
    FindOnFirstSearch(Router({service}));
    // Index 1 is asked twice: deleting the entry there moves the UDP one from 2 to 1, and going
    // straight on to 2 would miss it. Two entries are then left, so index 2 has no answer and ends
    // the scan. The new mapping is added only after that.
    EXPECT_EQ(service->log,
              (std::vector<QString>{"GetStatusInfo", "GetExternalIPAddress", "GetGenericPortMappingEntry:0",
                                    "GetGenericPortMappingEntry:1", "DeletePortMapping:7000",
                                    "GetGenericPortMappingEntry:1", "GetGenericPortMappingEntry:2",
                                    "AddPortMapping"}));
    ASSERT_EQ(service->mappings.size(), 3u);
    EXPECT_EQ(service->mappings[0].description, "foreign");
    EXPECT_EQ(service->mappings[1].description, "ucpc2");
    EXPECT_EQ(service->mappings[2].description, "ucpc");
    EXPECT_EQ(service->mappings[2].externalPort, 8080);
}

TEST_F(UPnPFinderTest, ScanStopsAtAnEntryOfOddShapeAndAfterIndexThirty) {
    auto odd = std::make_shared<FakeWanService>(kIpConn);
    odd->mappings = {{"", 7000, "TCP", 7000, kLocal, true, "ucpc", 0},
                     {"", 7001, "TCP", 7001, kLocal, true, "ucpc", 0}};
    odd->entryPieces = 9;
    FindOnFirstSearch(Router({odd}));
    EXPECT_EQ(std::count(odd->log.begin(), odd->log.end(), "GetGenericPortMappingEntry:0"), 1);
    EXPECT_EQ(std::count_if(odd->log.begin(), odd->log.end(),
                            [](const QString& s) { return s.startsWith("Delete"); }),
              0);
    EXPECT_EQ(odd->mappings.size(), 3u);  // both old ones kept, the new one added

    auto endless = std::make_shared<FakeWanService>(kIpConn);
    endless->answerEveryIndex = true;
    FindOnFirstSearch(Router({endless}, "uuid:endless"));
    std::vector<QString> queries;
    for (const QString& entry : endless->log)
        if (entry.startsWith("GetGeneric")) queries.push_back(entry);
    ASSERT_EQ(queries.size(), 31u);
    EXPECT_EQ(queries.back(), "GetGenericPortMappingEntry:30");
    EXPECT_EQ(endless->log.back(), "AddPortMapping");

    // A router whose deletions succeed but leave the entry in place answers index 0 for ever: every
    // query counts against the same limit.
    auto stuck = std::make_shared<FakeWanService>(kIpConn);
    stuck->mappings = {{"", 7000, "TCP", 7000, kLocal, true, "ucpc", 0}};
    stuck->keepDeleted = true;
    FindOnFirstSearch(Router({stuck}, "uuid:stuck"));
    EXPECT_EQ(std::count(stuck->log.begin(), stuck->log.end(), "GetGenericPortMappingEntry:0"), 31);
    EXPECT_EQ(stuck->log.back(), "AddPortMapping");
}

TEST_F(UPnPFinderTest, EveryConnectedServiceIsMappedAndOthersAreLeftAlone) {
    auto ppp = std::make_shared<FakeWanService>(kPppConn);
    auto ip = std::make_shared<FakeWanService>(kIpConn);
    auto connecting = std::make_shared<FakeWanService>("urn:upnp-org:serviceId:WANIPConn2");
    connecting->status = "Connecting";
    auto link = std::make_shared<FakeWanService>("urn:upnp-org:serviceId:WANCommonIFC1");
    FindOnFirstSearch(Router({ppp, ip, connecting, link}));
    EXPECT_EQ(Notes(UPnPNote::Mapped).size(), 2u);
    EXPECT_EQ(ppp->mappings.size(), 1u);
    EXPECT_EQ(ip->mappings.size(), 1u);
    EXPECT_EQ(connecting->log, std::vector<QString>{"GetStatusInfo"});
    EXPECT_TRUE(link->log.empty());
    EXPECT_NE(ppp->callback, nullptr);
    EXPECT_EQ(connecting->callback, nullptr);
}

TEST_F(UPnPFinderTest, RejectedMappingKeepsTheSearchUntilItTimesOut) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    service->refuseAdd = true;
    FindOnFirstSearch(Router({service}));
    EXPECT_TRUE(Notes(UPnPNote::Mapped).empty());
    EXPECT_TRUE(finder_.Searching());
    clock_.Advance(UPnPFinder::kSearchTimeoutMs);
    EXPECT_TRUE(finder_.IsAsyncFindRunning());
    clock_.Advance(1);
    EXPECT_FALSE(finder_.IsAsyncFindRunning());
    EXPECT_TRUE(search_->searches[0].cancelled);
}

TEST_F(UPnPFinderTest, DeviceAnnouncedAfterTheSearchIsMappedAtOnceAndItsRemovalIsReported) {
    auto first = std::make_shared<FakeWanService>(kIpConn);
    FindOnFirstSearch(Router({first}));
    ASSERT_EQ(Notes(UPnPNote::Mapped).size(), 1u);
    ASSERT_FALSE(search_->searches[0].cancelled);  // still following the network
    EXPECT_EQ(TextOf(finder_.WanAddress()), "203.0.113.7");

    search_->searches[0].callback->DeviceRemoved(1, "uuid:wan-conn");
    finder_.DispatchEvents();
    EXPECT_EQ(Notes(UPnPNote::GatewayLost).size(), 1u);
    EXPECT_EQ(owner_.state, UPnPMappingState::Failed);
    EXPECT_EQ(finder_.ServiceCount(), 0u);
    EXPECT_EQ(TextOf(finder_.WanAddress()), "");

    auto back = std::make_shared<FakeWanService>(kIpConn);
    search_->searches[0].callback->DeviceAdded(1, Router({back}));
    EXPECT_TRUE(back->mappings.empty());  // not in the middle of whatever the worker does
    finder_.DispatchEvents();
    EXPECT_EQ(back->mappings.size(), 1u);
    EXPECT_EQ(Notes(UPnPNote::Mapped).size(), 2u);
}

TEST_F(UPnPFinderTest, StatusPollReportsNewAddressesAndDisconnections) {
    auto ppp = std::make_shared<FakeWanService>(kPppConn);
    auto ip = std::make_shared<FakeWanService>(kIpConn);
    FindOnFirstSearch(Router({ppp, ip}));
    owner_.notes.clear();

    finder_.GetWanStatus();
    EXPECT_TRUE(owner_.notes.empty());

    // Both connected services are asked; each new address is reported.
    ppp->external = "203.0.113.8";
    ip->external = "203.0.113.9";
    finder_.GetWanStatus();
    EXPECT_EQ(owner_.notes,
              (std::vector<FakeFinderOwner::Note>{{UPnPNote::ExternalAddress, Ipv4("203.0.113.8")},
                                                  {UPnPNote::ExternalAddress, Ipv4("203.0.113.9")}}));
    owner_.notes.clear();
    ppp->status = "Disconnected";
    ip->status = "Connecting";
    finder_.GetWanStatus();
    finder_.GetWanStatus();
    EXPECT_EQ(owner_.notes,
              (std::vector<FakeFinderOwner::Note>{{UPnPNote::GatewayLost, 0}, {UPnPNote::GatewayLost, 0}}));
    EXPECT_EQ(owner_.state, UPnPMappingState::Mapped);

    owner_.state = UPnPMappingState::Failed;
    owner_.notes.clear();
    finder_.GetWanStatus();
    EXPECT_TRUE(owner_.notes.empty());
}

// A check asked for between polls looks only for a new address of a connected line: a line down is left
// to the router's events and the poll, and a line back up is not mapped again from here.
TEST_F(UPnPFinderTest, AnAddressCheckReportsANewAddressAndNothingElse) {
    auto ip = std::make_shared<FakeWanService>(kIpConn);
    FindOnFirstSearch(Router({ip}));
    owner_.notes.clear();

    ip->external = "203.0.113.9";
    finder_.CheckExternalAddress();
    EXPECT_EQ(owner_.notes,
              (std::vector<FakeFinderOwner::Note>{{UPnPNote::ExternalAddress, Ipv4("203.0.113.9")}}));
    owner_.notes.clear();
    ip->status = "Disconnected";
    finder_.CheckExternalAddress();
    EXPECT_TRUE(owner_.notes.empty());
    EXPECT_FALSE(finder_.WanLost());
}

TEST_F(UPnPFinderTest, ExternalAddressEventsAreTakenOnlyWhenNew) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    // Before any address is known an event is ignored.
    finder_.Monitor().StateVariableChanged(*service, "ExternalIPAddress", "203.0.113.50");
    EXPECT_TRUE(owner_.reported.empty());

    FindOnFirstSearch(Router({service}));
    ASSERT_NE(service->callback, nullptr);
    EXPECT_EQ(owner_.reported, std::vector<uint32_t>{Ipv4("203.0.113.7")});
    owner_.reported.clear();
    service->callback->StateVariableChanged(*service, "ExternalIPAddress", "203.0.113.7");
    EXPECT_TRUE(owner_.reported.empty());
    service->callback->StateVariableChanged(*service, "externalipaddress", "198.51.100.3");
    EXPECT_EQ(owner_.reported, std::vector<uint32_t>{Ipv4("198.51.100.3")});
    EXPECT_EQ(TextOf(finder_.WanAddress()), "198.51.100.3");
    // An address that merely extends the old one is a new address too.
    service->callback->StateVariableChanged(*service, "ExternalIPAddress", "198.51.100.30");
    EXPECT_EQ(owner_.reported, (std::vector<uint32_t>{Ipv4("198.51.100.3"), Ipv4("198.51.100.30")}));

    owner_.notes.clear();
    service->callback->StateVariableChanged(*service, "ConnectionStatus", "Disconnected");
    EXPECT_EQ(owner_.notes, (std::vector<FakeFinderOwner::Note>{{UPnPNote::GatewayLost, 0}}));
}

TEST_F(UPnPFinderTest, StopRemovesThisComputersMappingsOnly) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    service->mappings = {{"", 5000, "TCP", 5000, "192.168.77.20", true, "foreign", 0}};
    FindOnFirstSearch(Router({service}));
    // The foreign entry and the one just added by setup.
    ASSERT_EQ(service->mappings.size(), 2u);
    // Deletes the mapping that setup made and drops the services; the entry of the other computer
    // stays.
    finder_.PostRun();
    ASSERT_EQ(service->mappings.size(), 1u);
    EXPECT_EQ(service->mappings[0].description, "foreign");
    EXPECT_EQ(finder_.ServiceCount(), 0u);
}

TEST_F(UPnPFinderTest, NoRouteToTheGatewayMeansNoMapping) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    auto device = std::make_shared<FakeDevice>("Router", "uuid:r", "http://10.9.9.9:5000/rootDesc.xml");
    device->services = {service};
    FindOnFirstSearch(device);
    EXPECT_TRUE(service->mappings.empty());
    EXPECT_TRUE(owner_.reported.empty());
    EXPECT_EQ(TextOf(finder_.WanAddress()), "203.0.113.7");
}

}  // namespace

namespace {

// A device on the LAN that is not the router answers the search first and sends its own address.
TEST_F(UPnPFinderTest, OnlyTheDefaultGatewayIsUsedAndHeard) {
    finder_.SetGatewayCheck([](const QString& host) { return host == "192.168.77.1"; });
    auto rogueService = std::make_shared<FakeWanService>(kIpConn);
    rogueService->external = "198.51.100.66";
    auto rogue = std::make_shared<FakeDevice>("Router", "uuid:rogue", "http://192.168.77.66:80/d.xml");
    rogue->services = {rogueService};
    auto noUrl = std::make_shared<FakeDevice>("Router", "uuid:nourl");
    noUrl->services = {rogueService};
    auto real = std::make_shared<FakeWanService>(kIpConn);

    ASSERT_TRUE(finder_.InitFinder());
    finder_.StartSetupSearch();
    auto* callback = search_->searches.back().callback;
    callback->DeviceAdded(search_->Last(), rogue);
    callback->DeviceAdded(search_->Last(), noUrl);
    callback->DeviceAdded(search_->Last(), Router({real}));
    callback->SearchComplete(search_->Last());
    finder_.DispatchEvents();
    // Also after the search, an announcement of another device changes nothing.
    callback->DeviceAdded(search_->Last(), rogue);
    finder_.DispatchEvents();

    EXPECT_EQ(finder_.DeviceCount(), 1u);
    EXPECT_EQ(finder_.GatewayAddress(), "192.168.77.1");
    EXPECT_EQ(TextOf(finder_.WanAddress()), "203.0.113.7");
    EXPECT_EQ(real->mappings.size(), 1u);
    EXPECT_TRUE(rogueService->log.empty());
    EXPECT_EQ(rogueService->callback, nullptr);
    EXPECT_EQ(owner_.reported, std::vector<uint32_t>{Ipv4("203.0.113.7")});
}

// Only a dotted IPv4 address is an external address; anything else leaves the known one in place.
TEST_F(UPnPFinderTest, ExternalAddressThatIsNoDottedAddressIsNoAddress) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    service->external = "";
    FindOnFirstSearch(Router({service}));
    EXPECT_TRUE(service->mappings.empty());
    EXPECT_EQ(TextOf(finder_.WanAddress()), "");

    auto good = std::make_shared<FakeWanService>(kIpConn);
    FindOnFirstSearch(Router({good}, "uuid:good"));
    ASSERT_EQ(TextOf(finder_.WanAddress()), "203.0.113.7");
    owner_.reported.clear();
    owner_.notes.clear();
    for (const char* bad :
         {"", "198.51.100.66</WanIp><WanIp>", "host.example", "1.2.3", "1.2.3.256", " 1.2.3.4"}) {
        good->callback->StateVariableChanged(*good, "ExternalIPAddress", bad);
        good->external = bad;
        finder_.GetWanStatus();
        EXPECT_EQ(TextOf(finder_.WanAddress()), "203.0.113.7") << bad;
    }
    EXPECT_TRUE(owner_.reported.empty());
    EXPECT_TRUE(owner_.notes.empty());
}

// A short outage: the router reports the line down and up again with the same address. Down is said
// once per loss by its events; up maps again, which signs in again.
TEST_F(UPnPFinderTest, WanConnectionThatComesBackIsMappedAgain) {
    auto service = std::make_shared<FakeWanService>(kIpConn);
    FindOnFirstSearch(Router({service}));
    ASSERT_EQ(owner_.state, UPnPMappingState::Mapped);
    owner_.notes.clear();

    service->status = "Disconnected";
    service->callback->StateVariableChanged(*service, "ConnectionStatus", "Disconnected");
    service->callback->StateVariableChanged(*service, "ExternalIPAddress", "");
    service->callback->StateVariableChanged(*service, "ConnectionStatus", "Disconnected");
    EXPECT_EQ(owner_.notes, (std::vector<FakeFinderOwner::Note>{{UPnPNote::GatewayLost, 0}}));
    EXPECT_TRUE(finder_.WanLost());

    // The router keeps naming its last address while the line is down: that is no sign of it being up.
    service->callback->StateVariableChanged(*service, "ExternalIPAddress", "203.0.113.7");
    finder_.DispatchEvents();
    EXPECT_TRUE(finder_.WanLost());
    service->status = "Connected";
    service->callback->StateVariableChanged(*service, "ConnectionStatus", "Connected");
    EXPECT_EQ(owner_.notes.size(), 1u);  // the mapping waits for the worker's duty
    finder_.DispatchEvents();
    EXPECT_EQ(owner_.notes,
              (std::vector<FakeFinderOwner::Note>{{UPnPNote::GatewayLost, 0}, {UPnPNote::Mapped, 0}}));
    EXPECT_EQ(service->mappings.size(), 1u);
    EXPECT_FALSE(finder_.WanLost());

    // Without events the status poll sees both ends of the outage.
    owner_.notes.clear();
    service->status = "Disconnected";
    finder_.GetWanStatus();
    service->status = "Connected";
    finder_.GetWanStatus();
    EXPECT_EQ(owner_.notes,
              (std::vector<FakeFinderOwner::Note>{{UPnPNote::GatewayLost, 0}, {UPnPNote::Mapped, 0}}));
    finder_.GetWanStatus();
    EXPECT_EQ(owner_.notes.size(), 2u);
}

}  // namespace
