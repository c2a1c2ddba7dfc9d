/*
 * Stands in where there is no firewall to manage: every request succeeds at once without touching
 * the system or keeping state.
 */
#include "reach/NoFirewallBackend.h"

QString NoFirewallBackend::Name() const {
    return QStringLiteral("none");
}

FirewallOutcome NoFirewallBackend::Query(uint16_t, bool& enabled) {
    enabled = true;
    return FirewallOutcome::Success();
}

FirewallOutcome NoFirewallBackend::Add(uint16_t) {
    return FirewallOutcome::Success();
}

FirewallOutcome NoFirewallBackend::Remove() {
    return FirewallOutcome::Success();
}
