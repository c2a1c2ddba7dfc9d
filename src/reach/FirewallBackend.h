#pragma once

#include <QString>
#include <cstdint>

// The program's opening in the host firewall: one service named "Vellumport Service" that opens the
// HTTP port (TCP) and the discovery port (UDP), enabled in the default zone.
inline const QString kFirewallRuleName = QStringLiteral("Vellumport Service");
inline constexpr uint16_t kFirewallDiscoveryPort = 23077;

// How a firewall call ended. `error` holds the firewall's own text when it did not succeed.
struct FirewallOutcome {
    enum Status { Done, Denied, Failed };
    Status status = Done;
    QString error;

    bool Ok() const { return status == Done; }
    static FirewallOutcome Success() { return {}; }
    static FirewallOutcome Fail(QString error) { return {Failed, std::move(error)}; }
    static FirewallOutcome Refused(QString error) { return {Denied, std::move(error)}; }
};

// One kind of host firewall. Every call is self-contained and runs on the caller's thread.
class FirewallBackend {
public:
    virtual ~FirewallBackend() = default;

    // "firewalld", "ufw" or "none", for the log.
    virtual QString Name() const = 0;
    // False when there is no firewall to manage: nothing needs rights, every check passes.
    virtual bool Managed() const { return true; }
    // Sets `enabled` when the service is enabled, permanently and now, and opens `httpPort` and the
    // discovery port.
    virtual FirewallOutcome Query(uint16_t httpPort, bool& enabled) = 0;
    // Creates the service for `httpPort`, or updates it to that port, and enables it.
    virtual FirewallOutcome Add(uint16_t httpPort) = 0;
    // Disables and deletes the service; nothing to remove counts as done.
    virtual FirewallOutcome Remove() = 0;
};
