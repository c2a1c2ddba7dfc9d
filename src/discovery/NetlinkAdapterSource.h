#pragma once

#include <cstdint>
#include <vector>

#include "discovery/AdapterSource.h"
#include "discovery/GatewayResolver.h"

class RtNetlink;

// The adapters of the calling thread's network namespace, read through rtnetlink: each link except
// loopback in the kernel's order with its name, hardware address, type, first IPv4 address and mask,
// and the gateway of its first default route in the main table.
class NetlinkAdapterSource : public IAdapterSource {
public:
    bool ReadAdapters(std::vector<SystemAdapter>& adapters) override;
    bool ResolveGatewayMac(const SystemAdapter& adapter, std::array<uint8_t, 8>& mac) override;

private:
    static bool ReadLinks(RtNetlink& netlink, std::vector<SystemAdapter>& adapters);
    static bool ReadAddresses(RtNetlink& netlink, std::vector<SystemAdapter>& adapters);
    static bool ReadGateways(RtNetlink& netlink, std::vector<SystemAdapter>& adapters);

    GatewayResolver resolver_;
};

// The adapter type of a link of kernel type `linkType` (ARPHRD_*): IF_TYPE_PPP for PPP links.
uint32_t AdapterTypeForLink(uint16_t linkType);
