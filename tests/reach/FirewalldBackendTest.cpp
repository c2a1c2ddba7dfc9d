/*
 * Runs the backend against a real firewalld and checks each change from two sides: what the
 * backend reports and whether traffic from the peer gets through. The rig is started once for the
 * suite, while each test has its own backend on the rig's bus. Where the rig cannot run the tests
 * are skipped; where it fails to start they fail with its error.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "FirewalldRig.h"
#include "reach/Firewall.h"
#include "reach/FirewalldBackend.h"

namespace {

constexpr uint16_t kPort = 40211;
constexpr uint16_t kOtherPort = 40212;
constexpr uint16_t kDiscovery = 23077;

// One firewalld for the suite; every test leaves the service removed.
class FirewalldBackendTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        why_ = FirewalldRig::Unavailable();
        // rig_ stays null here, which is what SetUp takes as the sign to skip.
        if (!why_.empty()) return;
        rig_ = std::make_unique<FirewalldRig>();
        // The result is not used: a failed start leaves its reason in Error(), and SetUp asserts
        // that this is empty.
        rig_->Start();
    }
    // rig_ is static, so without this the namespaces and daemons would last until the program
    // exits.
    static void TearDownTestSuite() { rig_.reset(); }

    void SetUp() override {
        if (!rig_) GTEST_SKIP() << "skipped: " << why_;
        ASSERT_TRUE(rig_->Error().empty()) << rig_->Error();
        backend_ = std::make_unique<FirewalldBackend>(rig_->Bus());
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when there is no backend yet.
        if (backend_) {
            EXPECT_TRUE(Firewall_RemoveException(*backend_));
        }
    }

    static const FirewalldRig& Rig() { return *rig_; }
    FirewalldBackend& Backend() { return *backend_; }

    QString PermanentDefinition() const {
        QFile file(Rig().ConfigDir() + "/services/vellumport-service.xml");
        // A missing file reads as an empty string, which is how the test sees that the definition
        // is gone.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    static inline std::unique_ptr<FirewalldRig> rig_;
    static inline std::string why_;
    std::unique_ptr<FirewalldBackend> backend_;
};

TEST_F(FirewalldBackendTest, AddOpensBothPortsAPortChangeMovesThemRemoveClosesThem) {
    EXPECT_FALSE(Firewall_HasException(Backend(), kPort));
    EXPECT_FALSE(Rig().TcpReaches(kPort));
    EXPECT_FALSE(Rig().UdpReaches(kDiscovery));

    ASSERT_TRUE(Firewall_AddException(Backend(), kPort));
    EXPECT_TRUE(Firewall_HasException(Backend(), kPort));
    EXPECT_FALSE(Firewall_HasException(Backend(), kOtherPort));
    EXPECT_TRUE(Rig().TcpReaches(kPort));
    EXPECT_TRUE(Rig().UdpReaches(kDiscovery));
    // Each port is open for one protocol only: 40211 for TCP and 23077 for UDP, so the crossed
    // pairs must stay closed.
    EXPECT_FALSE(Rig().UdpReaches(kPort));
    EXPECT_FALSE(Rig().TcpReaches(kDiscovery));
    const QString definition = PermanentDefinition();
    EXPECT_TRUE(definition.contains("<short>Vellumport Service</short>")) << definition.toStdString();
    EXPECT_TRUE(definition.contains("port=\"40211\"")) << definition.toStdString();
    EXPECT_TRUE(definition.contains("port=\"23077\"")) << definition.toStdString();
    EXPECT_FALSE(QFile::exists("/etc/firewalld/services/vellumport-service.xml"));

    // Adding with another port replaces the old one: 40212 opens, 40211 closes and the UDP port
    // stays as it was.
    ASSERT_TRUE(Firewall_AddException(Backend(), kOtherPort));
    EXPECT_TRUE(Firewall_HasException(Backend(), kOtherPort));
    EXPECT_FALSE(Firewall_HasException(Backend(), kPort));
    EXPECT_TRUE(Rig().TcpReaches(kOtherPort));
    EXPECT_FALSE(Rig().TcpReaches(kPort));
    EXPECT_TRUE(Rig().UdpReaches(kDiscovery));

    ASSERT_TRUE(Firewall_RemoveException(Backend()));
    EXPECT_FALSE(Firewall_HasException(Backend(), kOtherPort));
    EXPECT_FALSE(Rig().TcpReaches(kOtherPort));
    EXPECT_FALSE(Rig().UdpReaches(kDiscovery));
    EXPECT_TRUE(PermanentDefinition().isEmpty());
    // Nothing left to remove is not a failure.
    EXPECT_TRUE(Firewall_RemoveException(Backend()));
}

TEST_F(FirewalldBackendTest, TheOpeningOutlivesAReloadAndAHalfMissingOneIsAskedForAndRepaired) {
    ASSERT_TRUE(Firewall_AddException(Backend(), kPort));
    // A reload replaces the running rules with the permanent ones, so an opening made only in the
    // running state would be gone after it.
    ASSERT_TRUE(Rig().FirewallCmd({"--reload"}));
    EXPECT_TRUE(Firewall_HasException(Backend(), kPort));
    EXPECT_TRUE(Rig().TcpReaches(kPort));

    // Each case takes away one half of the opening, the way an administrator might.
    const struct {
        const char* what;
        QStringList firewallCmd;
    } cases[] = {
        {"enabled permanently only", {"--remove-service=vellumport-service"}},
        {"enabled now only", {"--permanent", "--remove-service=vellumport-service"}},
        {"the permanent definition lost the HTTP port",
         {"--permanent", "--service=vellumport-service", "--remove-port=40211/tcp"}},
    };
    // The cases share one opening, so each depends on the repair made by the one before.
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.what);
        ASSERT_TRUE(Rig().FirewallCmd(broken.firewallCmd));
        // In the last case the running service still has its port, so this answer can only come
        // from looking at the permanent definition too.
        EXPECT_FALSE(Firewall_HasException(Backend(), kPort));
        ASSERT_TRUE(Firewall_AddException(Backend(), kPort));
        EXPECT_TRUE(Firewall_HasException(Backend(), kPort));
        EXPECT_TRUE(Rig().TcpReaches(kPort));
        // A repair of the running state alone would pass the checks above and fail after this
        // reload.
        ASSERT_TRUE(Rig().FirewallCmd({"--reload"}));
        EXPECT_TRUE(Firewall_HasException(Backend(), kPort));
    }
}

}  // namespace
