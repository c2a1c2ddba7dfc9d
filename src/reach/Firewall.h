#pragma once

#include <cstdint>

class FirewallBackend;

// The program's opening in the host firewall ("Vellumport Service": the HTTP port over TCP and the
// discovery port over UDP). Each call finds the firewall in use (FindFirewallBackend) and logs its
// failures; none throws.

// True when the opening is enabled and covers `httpPort`, or when no managed firewall runs. A failed
// question answers false, so the next start asks again.
bool Firewall_HasException(uint16_t httpPort);
// Adds the opening for `httpPort`, or moves it to that port; true when done.
bool Firewall_AddException(uint16_t httpPort);
// Removes the opening; true when done or when there was none.
bool Firewall_RemoveException();
// True when a managed firewall runs and this process is not root, so changes need elevation.
bool Firewall_NeedsElevation();

// The same on a given firewall.
bool Firewall_HasException(FirewallBackend& backend, uint16_t httpPort);
bool Firewall_AddException(FirewallBackend& backend, uint16_t httpPort);
bool Firewall_RemoveException(FirewallBackend& backend);
