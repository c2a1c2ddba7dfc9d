/*
 * Asks for, adds and removes the program's firewall opening, turning the outcome of a backend into
 * a plain bool and a log line. The work is in the overloads that take a backend; those without one
 * look up the firewall in use and pass it on. No backend is kept between calls, so a firewall
 * started or stopped meanwhile is noticed.
 */
#include "reach/Firewall.h"

#include <unistd.h>

#include "common/DebugLog.h"
#include "reach/FirewallBackend.h"
#include "reach/FirewallChoice.h"

namespace {

QString PortsText(uint16_t httpPort) {
    return QStringLiteral("%1/tcp %2/udp").arg(httpPort).arg(kFirewallDiscoveryPort);
}

}  // namespace

bool Firewall_HasException(FirewallBackend& backend, uint16_t httpPort) {
    bool enabled = false;
    const FirewallOutcome outcome = backend.Query(httpPort, enabled);
    if (!outcome.Ok()) {
        if (DebugOn(kDebugErrors))
            DebugPrint("FireWall_IsAppEnabled2: fail %s\n", qUtf8Printable(outcome.error));
        return false;
    }
    // Without a managed firewall the check passes too, but there is no rule that could be logged
    // as found.
    if (enabled && backend.Managed() && DebugOn(kDebugTraces))
        DebugPrint("Firewall exception found: %s - %s\n", qUtf8Printable(kFirewallRuleName),
                   qUtf8Printable(PortsText(httpPort)));
    return enabled;
}

bool Firewall_AddException(FirewallBackend& backend, uint16_t httpPort) {
    // Returns before any change when the opening already covers the port, so a repeated call needs
    // no extra rights. A failed query also reads as false and goes on to Add.
    if (Firewall_HasException(backend, httpPort)) return true;
    const FirewallOutcome outcome = backend.Add(httpPort);
    if (outcome.status == FirewallOutcome::Denied) {
        if (DebugOn(kDebugErrors)) DebugPrint("Firewall exception add: access denied.\n");
    } else if (!outcome.Ok()) {
        if (DebugOn(kDebugErrors))
            DebugPrint("FireWall_AddApplication2: new rule add fail %s\n", qUtf8Printable(outcome.error));
    }
    return outcome.Ok();
}

bool Firewall_RemoveException(FirewallBackend& backend) {
    const FirewallOutcome outcome = backend.Remove();
    if (!outcome.Ok() && DebugOn(kDebugErrors))
        DebugPrint("Firewall_RemoveApplication2: failed %s\n", qUtf8Printable(outcome.error));
    return outcome.Ok();
}

bool Firewall_HasException(uint16_t httpPort) {
    // The temporary pointer lives until the end of the full expression, so the backend outlasts
    // the call.
    return Firewall_HasException(*FindFirewallBackend(), httpPort);
}

bool Firewall_AddException(uint16_t httpPort) {
    return Firewall_AddException(*FindFirewallBackend(), httpPort);
}

bool Firewall_RemoveException() {
    return Firewall_RemoveException(*FindFirewallBackend());
}

bool Firewall_NeedsElevation() {
    // The user is tested first, so root skips the firewall lookup.
    return ::geteuid() != 0 && FindFirewallBackend()->Managed();
}
