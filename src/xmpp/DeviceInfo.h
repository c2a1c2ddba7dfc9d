#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Ipv4Address.h"

// What the device-information document reports about the adapter chosen for the phone; the owner
// fills it from its adapter table so that this subsystem needs none of its own.
struct ReportedAdapter {
    bool ppp = false;              // the computer holds the public address itself
    std::array<uint8_t, 6> mac{};  // the adapter's MAC
    std::string address;           // the adapter's IPv4 address, dotted
    std::string gateway;           // its default gateway, dotted
    std::array<uint8_t, 6> gatewayMac{};
};

// What the router told the port mapping: the gateway's address (empty without a gateway) and the
// external address (none until known).
struct RouterView {
    std::string gatewayAddress;
    std::optional<Ipv4Address> wanAddress;
};

// The `Info` document the phone receives: name, external address, HTTP port and the two MACs, in
// this exact order, because the phone application matches it literally. The name and the address are
// escaped as element text: the usual values (a host name, a dotted address) come out unchanged.
std::string BuildDeviceInfo(const ReportedAdapter& adapter, const RouterView& router, const std::string& name,
                            uint16_t httpPort);
