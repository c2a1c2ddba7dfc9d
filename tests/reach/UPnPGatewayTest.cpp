#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "FakeRouter.h"
#include "LogCapture.h"
#include "ManualClock.h"
#include "UPnPNoteRecorder.h"
#include "UPnPRouterRig.h"
#include "Waiting.h"
#include "common/ProgramClock.h"
#include "discovery/AdapterTable.h"
#include "reach/CUPnPGateway.h"

namespace {

constexpr uint16_t kPort = 8080;
// The description a mapping carries when the controller is built with "vptest". Ours() goes by
// this text alone.
const std::string kOurs = "ucvptest";

// The program's clock, moved forward on request: the worker's other waits keep running on real time.
class ShiftedClock : public ProgramClock {
public:
    uint32_t Ticks() const override { return ProgramClock::Ticks() + offset.load(); }
    std::atomic<uint32_t> offset{0};
};

uint32_t Ipv4(const std::string& dotted) {
    return ::inet_addr(dotted.c_str());
}

// Waits until the worker has run a whole duty since the call, so that what it did not do it will not do.
bool AWholeDutyPassed(const CUPnPGateway& gateway) {
    const uint32_t before = gateway.DutiesDone();
    return WaitUntil([&] { return gateway.DutiesDone() - before >= 2; });
}

// The controller against a real IGD in namespaces; its clock runs with real time and jumps on request.
class UPnPGatewayTest : public testing::Test {
protected:
    // Runs once for the suite. A missing tool is only noted in skip_ here, and SetUp() turns the
    // note into a skip of each test.
    static void SetUpTestSuite() {
        std::string missing;
        if (!UPnPRouterRig::Available(missing)) {
            skip_ = "skipped: needs " + missing;
            return;
        }
        rig_ = std::make_unique<UPnPRouterRig>();
        // Kept rather than asserted, so that every test reports the failed build itself in
        // SetUp().
        built_ = rig_->Build();
    }
    static void TearDownTestSuite() { rig_.reset(); }

    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_TRUE(built_) << "the router rig could not be built";
        gateway_ = std::make_unique<CUPnPGateway>(notes_, "vptest", clock_);
    }
    void TearDown() override {
        if (gateway_) gateway_->StopUPnPGateway();
        gateway_.reset();
        if (rig_) {
            rig_->StopRouter();
            rig_->ChangeWanAddress(2, false);
        }
    }

    // Started from the pc's namespace, so that the worker lives there.
    void Start() {
        // On Linux a new thread inherits the network namespace of the thread that creates it, so
        // the start itself has to run inside RunIn().
        ASSERT_TRUE(
            rig_->RunIn(UPnPRouterRig::kPc, [this] { ASSERT_TRUE(gateway_->StartUPnPGateway(kPort)); }));
    }
    // Asks the router for its table, so the result does not depend on what the controller
    // believes.
    static std::vector<UPnPRouterRig::Mapping> Ours() {
        std::vector<UPnPRouterRig::Mapping> ours;
        for (const auto& m : rig_->Mappings())
            if (m.description == kOurs) ours.push_back(m);
        return ours;
    }
    // Looks at the external port only; description, client and protocol do not matter.
    static bool HasPort(int port) {
        for (const auto& m : rig_->Mappings())
            if (m.externalPort == port) return true;
        return false;
    }

    static inline std::unique_ptr<UPnPRouterRig> rig_;
    static inline bool built_ = false;
    static inline std::string skip_;
    UPnPNoteRecorder notes_;
    ShiftedClock clock_;
    std::unique_ptr<CUPnPGateway> gateway_;
};

// Checks the rig without the controller. If this fails as well, look for the cause of the other
// failures in the rig.
TEST_F(UPnPGatewayTest, RigAnswersThePeerClient) {
    ASSERT_TRUE(rig_->StartRouter());
    ASSERT_TRUE(rig_->AddMapping(7100, "peer"));
    bool found = false;
    for (const auto& m : rig_->Mappings())
        found = found ||
                (m.externalPort == 7100 && m.client == UPnPRouterRig::kPcAddress && m.description == "peer");
    EXPECT_TRUE(found) << rig_->RouterLog();
}

TEST_F(UPnPGatewayTest, MapsOnIgd2ReplacingOurOldMappingAndRemovesItAndItsEventSubscriptionAtStop) {
    ASSERT_TRUE(rig_->StartRouter(UPnPRouterRig::Igd::V2));
    ASSERT_TRUE(rig_->AddMapping(7000, kOurs));
    ASSERT_TRUE(rig_->AddMapping(7001, "foreign"));
    Start();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_->RouterLog();
    EXPECT_EQ(gateway_->State(), UPnPMappingState::Mapped);

    const auto ours = Ours();
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].externalPort, kPort);
    EXPECT_EQ(ours[0].internalPort, kPort);
    EXPECT_EQ(ours[0].protocol, "TCP");
    EXPECT_EQ(ours[0].client, UPnPRouterRig::kPcAddress);
    // This router shows a permanent (0) lease as one week, counting down.
    EXPECT_GE(ours[0].lease, 604800 - 60);
    EXPECT_LE(ours[0].lease, 604800);
    EXPECT_TRUE(HasPort(7001));
    EXPECT_FALSE(HasPort(7000));

    EXPECT_EQ(notes_.Params(UPnPNote::ExternalAddress), std::vector<uint32_t>{Ipv4(rig_->WanAddress())});
    EXPECT_EQ(TextOf(gateway_->WanAddress()), rig_->WanAddress());
    EXPECT_EQ(gateway_->GatewayAddress().toStdString(), UPnPRouterRig::kRouterLan);

    // The external address picks the adapter that has a gateway for what the phone is told.
    std::optional<AdapterEntry> chosen;
    rig_->RunIn(UPnPRouterRig::kPc, [&] {
        AdapterTable adapters;
        adapters.RefreshAdapterTable();
        chosen = adapters.ChooseReportedAdapter(TextOf(gateway_->WanAddress()));
    });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->address, UPnPRouterRig::kPcAddress);

    ASSERT_TRUE(rig_->WaitForEventSubscriber()) << rig_->RouterLog();
    gateway_->StopUPnPGateway();
    EXPECT_FALSE(gateway_->IsRunning());
    // Cancelled before the worker ended: the router stops sending to a program that no longer listens.
    EXPECT_NE(rig_->RouterLog().find("ProcessHTTPUnSubscribe /evt/IPConn"), std::string::npos)
        << rig_->RouterLog();
    EXPECT_TRUE(Ours().empty());
    EXPECT_TRUE(HasPort(7001));
    EXPECT_EQ(TextOf(gateway_->WanAddress()), "");
    EXPECT_EQ(gateway_->State(), UPnPMappingState::Idle);
}

TEST_F(UPnPGatewayTest, MapsOnIgd1) {
    ASSERT_TRUE(rig_->StartRouter(UPnPRouterRig::Igd::V1));
    Start();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_->RouterLog();
    EXPECT_EQ(Ours().size(), 1u);
}

TEST_F(UPnPGatewayTest, NewWanAddressIsReportedOnce) {
    ASSERT_TRUE(rig_->StartRouter());
    Start();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_->RouterLog();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::ExternalAddress));
    notes_.Clear();
    ASSERT_TRUE(rig_->WaitForEventSubscriber()) << rig_->RouterLog();
    // The router is told to send its address event at once instead of after its next STUN check.
    ASSERT_TRUE(rig_->ChangeWanAddress(3, true));
    // Heard from the router's event: the controller's 90 s check is far off.
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::ExternalAddress, 1, 10000)) << rig_->RouterLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_EQ(notes_.Params(UPnPNote::ExternalAddress), std::vector<uint32_t>{Ipv4("198.51.100.3")});
    EXPECT_EQ(TextOf(gateway_->WanAddress()), "198.51.100.3");
}

TEST_F(UPnPGatewayTest, LostRouterIsReportedAndMappedAgainWhenItReturns) {
    LogCapture log(4);
    ASSERT_TRUE(rig_->StartRouter());
    Start();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_->RouterLog();
    rig_->StopRouter();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::GatewayLost, 1, 20000)) << log.Messages() << rig_->RouterLog();
    EXPECT_EQ(gateway_->State(), UPnPMappingState::Failed);
    EXPECT_EQ(TextOf(gateway_->WanAddress()), "");

    // The router forgot its mappings; announced again, it gets ours at once or at the next attempt.
    ASSERT_TRUE(rig_->StartRouter());
    clock_.offset += CUPnPGateway::kRetryMs + 1;
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped, 2)) << rig_->RouterLog();
    EXPECT_EQ(Ours().size(), 1u);
}

// A short outage of the router's line: its WAN address goes and the same one comes back. The loss is
// reported, and once the router says the line is up the port is mapped again (which signs in again).
TEST_F(UPnPGatewayTest, OutageWithTheSameAddressEndsInANewMapping) {
    LogCapture log(3);
    ASSERT_TRUE(rig_->StartRouter());
    Start();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_->RouterLog();
    ASSERT_TRUE(rig_->WaitForEventSubscriber()) << rig_->RouterLog();
    ASSERT_TRUE(rig_->DropWanAddress(true));
    // Both are heard from the router's events, right after the subscription: the 90 s check is far off.
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::GatewayLost, 1, 8000)) << log.Messages();
    ASSERT_TRUE(rig_->ChangeWanAddress(2, true));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped, 2, 8000)) << log.Messages() << rig_->RouterLog();
    EXPECT_EQ(Ours().size(), 1u);
    EXPECT_EQ(TextOf(gateway_->WanAddress()), rig_->WanAddress());
    for (const uint32_t address : notes_.Params(UPnPNote::ExternalAddress))
        EXPECT_EQ(address, Ipv4(rig_->WanAddress()));
}

TEST_F(UPnPGatewayTest, NoRouterFailsAfterBothSearchesAndTheRetryMapsOnceOneIsThere) {
    LogCapture log(4);
    Start();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::MappingFailed, 1, 20000));
    EXPECT_EQ(gateway_->State(), UPnPMappingState::Failed);
    const std::string messages = log.Messages();
    const size_t first = messages.find("StartAsyncFind: urn:schemas-upnp-org:device:WANConnectionDevice:1");
    const size_t second =
        messages.find("StartAsyncFind: urn:schemas-upnp-org:device:InternetGatewayDevice:1");
    ASSERT_NE(first, std::string::npos) << messages;
    ASSERT_NE(second, std::string::npos) << messages;
    EXPECT_LT(first, second);
    // Logged right after the report.
    EXPECT_TRUE(WaitUntil(
        [&] { return log.Messages().find("Found no UPnP gateway devices\n") != std::string::npos; }));

    // Nothing is tried again before 90 s have passed on the controller's clock.
    ASSERT_TRUE(rig_->StartRouter());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(notes_.Count(UPnPNote::Mapped), 0u);
    clock_.offset += CUPnPGateway::kRetryMs + 1;
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_->RouterLog();
    EXPECT_EQ(Ours().size(), 1u);

    gateway_->StopUPnPGateway();
    EXPECT_TRUE(Ours().empty());
}

TEST(UPnPGatewayServicesTest, NoControlPointIsReportedAtEveryAttempt) {
    UPnPNoteRecorder notes;
    ManualClock clock(1000);
    CUPnPGateway gateway(notes, "vptest", clock);
    gateway.SetControlPoint(
        nullptr, [] { return false; }, nullptr);
    ASSERT_TRUE(gateway.StartUPnPGateway(kPort));
    ASSERT_TRUE(notes.WaitFor(UPnPNote::ServicesMissing, 1, 3000));
    EXPECT_EQ(gateway.State(), UPnPMappingState::Failed);
    ASSERT_TRUE(AWholeDutyPassed(gateway));
    EXPECT_EQ(notes.Count(UPnPNote::ServicesMissing), 1u);
    clock.Advance(CUPnPGateway::kRetryMs + 1);
    ASSERT_TRUE(notes.WaitFor(UPnPNote::ServicesMissing, 2, 3000));
    gateway.StopUPnPGateway();
    EXPECT_FALSE(gateway.IsRunning());
    EXPECT_EQ(gateway.State(), UPnPMappingState::Idle);
}

TEST(UPnPGatewayServicesTest, ExternalAddressIsAnnouncedOnlyWhenItChanges) {
    UPnPNoteRecorder notes;
    ProgramClock clock;
    CUPnPGateway gateway(notes, "vptest", clock);
    gateway.ReportExternalIP(Ipv4Address::FromNetworkOrder(Ipv4("203.0.113.7")));
    gateway.ReportExternalIP(Ipv4Address::FromNetworkOrder(Ipv4("203.0.113.7")));
    gateway.ReportExternalIP(Ipv4Address::FromNetworkOrder(Ipv4("203.0.113.8")));
    EXPECT_EQ(notes.Params(UPnPNote::ExternalAddress),
              (std::vector<uint32_t>{Ipv4("203.0.113.7"), Ipv4("203.0.113.8")}));
    // The status poll announces what it finds (here A again, then B); an event back to A after that is a
    // change too.
    gateway.AnnounceExternalIP(Ipv4Address::FromNetworkOrder(Ipv4("203.0.113.7")));
    gateway.AnnounceExternalIP(Ipv4Address::FromNetworkOrder(Ipv4("203.0.113.9")));
    gateway.ReportExternalIP(Ipv4Address::FromNetworkOrder(Ipv4("203.0.113.7")));
    EXPECT_EQ(notes.Params(UPnPNote::ExternalAddress),
              (std::vector<uint32_t>{Ipv4("203.0.113.7"), Ipv4("203.0.113.8"), Ipv4("203.0.113.7"),
                                     Ipv4("203.0.113.9"), Ipv4("203.0.113.7")}));
}

TEST(UPnPGatewayServicesTest, StartDoesNothingOnceShuttingDown) {
    UPnPNoteRecorder notes;
    ProgramClock clock;
    CUPnPGateway gateway(notes, "vptest", clock);
    gateway.BeginShutdown();
    EXPECT_FALSE(gateway.StartUPnPGateway(kPort));
    EXPECT_FALSE(gateway.IsRunning());
}

// A device finder that answers every search at once with one router device, on the worker's thread.
class AnsweringFinder : public FakeDeviceFinder {
public:
    explicit AnsweringFinder(std::shared_ptr<IUPnPDevice> device) : device_(std::move(device)) {}
    // The base class records the search first, which is where the callback is found. Search
    // numbers start at 1 and the list at 0, so search 1 is entry 0. Both callbacks run before this
    // returns, so the caller sees its search complete while still starting it.
    bool StartAsyncFind(int search) override {
        FakeDeviceFinder::StartAsyncFind(search);
        searches.at(size_t(search - 1)).callback->DeviceAdded(search, device_);
        searches.at(size_t(search - 1)).callback->SearchComplete(search);
        return true;
    }

private:
    std::shared_ptr<IUPnPDevice> device_;
};

// A service whose deletions take longer than a stop waits.
class SlowDeletingService : public FakeWanService {
public:
    using FakeWanService::FakeWanService;
    ActionResult Invoke(const QString& action, const std::vector<ActionValue>& in,
                        std::vector<ActionValue>& out) override {
        // Sleeps 500 ms longer than the stop's wait, then lets the fake delete the mapping as
        // usual.
        if (action == "DeletePortMapping" && slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(CUPnPGateway::kStopWaitMs + 500));
        return FakeWanService::Invoke(action, in, out);
    }
    // Set by the test and read on the worker's thread. It starts false so that deletions made
    // while mapping are quick.
    std::atomic<bool> slow{false};
};

class UPnPGatewayWorkerTest : public testing::Test {
protected:
    UPnPGatewayWorkerTest() : gateway_(notes_, "vptest", clock_) {
        service_ = std::make_shared<SlowDeletingService>("urn:upnp-org:serviceId:WANIPConn1");
        auto device =
            std::make_shared<FakeDevice>("WANConnectionDevice", "uuid:c", "http://192.168.77.1:5000/d.xml");
        device->services = {service_};
        gateway_.SetControlPoint([device] { return std::make_unique<AnsweringFinder>(device); },
                                 [] { return true; },
                                 [](const QString&) { return QStringLiteral("192.168.77.10"); });
    }

    UPnPNoteRecorder notes_;
    ManualClock clock_{1000};
    std::shared_ptr<SlowDeletingService> service_;
    CUPnPGateway gateway_;
};

TEST_F(UPnPGatewayWorkerTest, WanCheckRunsEveryNinetySecondsOnceMapped) {
    ASSERT_TRUE(gateway_.StartUPnPGateway(kPort));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped, 1, 3000));
    EXPECT_EQ(gateway_.State(), UPnPMappingState::Mapped);
    EXPECT_EQ(gateway_.GatewayAddress(), "192.168.77.1");
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::ExternalAddress, 1, 1000));
    // The router's address moves; the check sees it once 90 s have passed on the controller's clock.
    service_->external = "203.0.113.9";  // the worker reads it only after the clock moves
    clock_.Advance(CUPnPGateway::kRetryMs);
    ASSERT_TRUE(AWholeDutyPassed(gateway_));
    EXPECT_EQ(notes_.Count(UPnPNote::ExternalAddress), 1u);
    clock_.Advance(1);
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::ExternalAddress, 2, 3000));
    EXPECT_EQ(notes_.Params(UPnPNote::ExternalAddress).back(), Ipv4("203.0.113.9"));
    EXPECT_EQ(TextOf(gateway_.WanAddress()), "203.0.113.9");
    EXPECT_EQ(notes_.Count(UPnPNote::Mapped), 1u);
    gateway_.StopUPnPGateway();
    EXPECT_TRUE(service_->mappings.empty());
}

// A check asked for runs at the next duty, long before the 90 s poll; it is a single check.
TEST_F(UPnPGatewayWorkerTest, ACheckAskedForSeesTheNewAddressWithoutWaitingForThePoll) {
    ASSERT_TRUE(gateway_.StartUPnPGateway(kPort));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped, 1, 3000));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::ExternalAddress, 1, 1000));
    service_->external = "203.0.113.9";
    gateway_.CheckWanStatusNow();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::ExternalAddress, 2, 3000));
    EXPECT_EQ(notes_.Params(UPnPNote::ExternalAddress).back(), Ipv4("203.0.113.9"));
    service_->external = "203.0.113.10";
    ASSERT_TRUE(AWholeDutyPassed(gateway_));
    EXPECT_EQ(notes_.Count(UPnPNote::ExternalAddress), 2u) << "checked again without being asked";
    gateway_.StopUPnPGateway();
}

TEST_F(UPnPGatewayWorkerTest, StopWaitsForAWorkerInARouterActionInsteadOfKillingIt) {
    LogCapture log(2);
    ASSERT_TRUE(gateway_.StartUPnPGateway(kPort));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped, 1, 3000));
    service_->slow = true;
    const auto started = std::chrono::steady_clock::now();
    gateway_.StopUPnPGateway();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(CUPnPGateway::kStopWaitMs + 500));
    EXPECT_FALSE(gateway_.IsRunning());
    EXPECT_TRUE(service_->mappings.empty());  // the deletion it was in finished
    EXPECT_NE(log.Messages().find("did not end within 5000 ms"), std::string::npos) << log.Messages();
}

// A rig of its own: a pc whose address moves.
class UPnPAddressMoveTest : public testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!UPnPRouterRig::Available(missing)) GTEST_SKIP() << "skipped: needs " << missing;
        ASSERT_TRUE(rig_.Build());
        gateway_ = std::make_unique<CUPnPGateway>(notes_, "vptest", clock_);
    }
    void TearDown() override {
        if (gateway_) gateway_->StopUPnPGateway();
    }
    void Start() {
        ASSERT_TRUE(
            rig_.RunIn(UPnPRouterRig::kPc, [this] { ASSERT_TRUE(gateway_->StartUPnPGateway(kPort)); }));
    }
    std::vector<UPnPRouterRig::Mapping> Ours() {
        std::vector<UPnPRouterRig::Mapping> ours;
        for (const auto& m : rig_.Mappings())
            if (m.description == kOurs) ours.push_back(m);
        return ours;
    }

    UPnPRouterRig rig_;
    UPnPNoteRecorder notes_;
    ProgramClock clock_;
    std::unique_ptr<CUPnPGateway> gateway_;
};

// The pc gets a new address (a new lease): the controller follows, maps the port for the new address
// and the router's entry for the old one goes.
TEST_F(UPnPAddressMoveTest, MoveOfThisComputersAddressIsMappedAgain) {
    ASSERT_TRUE(rig_.StartRouter(UPnPRouterRig::Igd::V2, false));
    Start();
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_.RouterLog();
    ASSERT_TRUE(rig_.MovePcAddress(20));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::GatewayLost, 1, 5000));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped, 2, 20000)) << rig_.RouterLog();
    const auto ours = Ours();
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0].client, "192.168.77.20");
    EXPECT_EQ(TextOf(gateway_->WanAddress()), rig_.WanAddress());
}

// A LAN with a second UPnP device on it, quicker to answer than the router.
class UPnPNeighbourTest : public testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (!UPnPRouterRig::Available(missing)) GTEST_SKIP() << "skipped: needs " << missing;
        if (!UPnPRouterRig::BridgeAvailable()) GTEST_SKIP() << "skipped: the kernel cannot make a bridge";
        ASSERT_TRUE(rig_.Build(UPnPRouterRig::Lan::WithNeighbour));
        gateway_ = std::make_unique<CUPnPGateway>(notes_, "vptest", clock_);
    }
    void TearDown() override {
        if (gateway_) gateway_->StopUPnPGateway();
    }

    UPnPRouterRig rig_;
    UPnPNoteRecorder notes_;
    ProgramClock clock_;
    std::unique_ptr<CUPnPGateway> gateway_;
};

// The other device answers the search first and would name its own external address: it is found but
// neither asked nor heard; the port is mapped on the router, whose address is the one announced.
TEST_F(UPnPNeighbourTest, SecondUPnPDeviceOnTheLanIsNeitherAskedNorHeard) {
    ASSERT_TRUE(rig_.StartRouter());
    ASSERT_TRUE(rig_.StartNeighbourDevice());
    ASSERT_TRUE(rig_.RunIn(UPnPRouterRig::kPc, [this] { ASSERT_TRUE(gateway_->StartUPnPGateway(kPort)); }));
    ASSERT_TRUE(notes_.WaitFor(UPnPNote::Mapped)) << rig_.RouterLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // what the neighbour would send, sent
    const std::string seen = rig_.NeighbourLog();
    EXPECT_NE(seen.find("GET /rootDesc.xml"), std::string::npos) << seen;  // found, and passed over
    EXPECT_EQ(seen.find("POST"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("SUBSCRIBE"), std::string::npos) << seen;
    EXPECT_EQ(notes_.Params(UPnPNote::ExternalAddress), std::vector<uint32_t>{Ipv4(rig_.WanAddress())});
    EXPECT_EQ(TextOf(gateway_->WanAddress()), rig_.WanAddress());
    EXPECT_EQ(gateway_->GatewayAddress().toStdString(), UPnPRouterRig::kRouterLan);
    int ours = 0;
    for (const auto& m : rig_.Mappings()) ours += m.description == kOurs;
    EXPECT_EQ(ours, 1);
}

}  // namespace
