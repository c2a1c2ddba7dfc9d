#pragma once

#include "reach/FirewallBackend.h"

// No firewall that the program knows how to manage runs: nothing is blocked that it could open.
class NoFirewallBackend : public FirewallBackend {
public:
    QString Name() const override;
    bool Managed() const override { return false; }
    FirewallOutcome Query(uint16_t httpPort, bool& enabled) override;
    FirewallOutcome Add(uint16_t httpPort) override;
    FirewallOutcome Remove() override;
};
