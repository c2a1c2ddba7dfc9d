#pragma once

#include <memory>

#include "reach/FirewallBackend.h"

// The firewall to manage, looked for in this order: firewalld holding its name on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS when set), ufw installed and enabled, else none. Logged at level > 3.
std::unique_ptr<FirewallBackend> FindFirewallBackend();
