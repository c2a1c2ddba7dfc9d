#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "discovery/AdapterEntry.h"

// An adapter as the system lists it, with the link index needed to reach its gateway.
struct SystemAdapter {
    int linkIndex = 0;
    AdapterEntry entry;  // gatewayMac not filled in
};

// Where the adapter table comes from: the system (rtnetlink) in the program, a fixed list in tests.
class IAdapterSource {
public:
    virtual ~IAdapterSource() = default;
    // Every adapter in the system's order; an adapter without an IPv4 address has the address
    // "0.0.0.0". False when the system cannot be asked.
    virtual bool ReadAdapters(std::vector<SystemAdapter>& adapters) = 0;
    // The hardware address of the adapter's gateway. May block for a short, bounded time while the
    // gateway is asked; false when it does not answer.
    virtual bool ResolveGatewayMac(const SystemAdapter& adapter, std::array<uint8_t, 8>& mac) = 0;
};
