#pragma once

#include <array>
#include <cstdint>

class RtNetlink;

// Finds the hardware address of a gateway in the neighbour table of the calling thread's network
// namespace. When the entry is missing or unusable it makes the kernel resolve it (an empty UDP
// datagram to the gateway's discard port, which needs no privilege) and waits a short bound for it.
class GatewayResolver {
public:
    static constexpr int kWaitMs = 1500;  // the first ARP probe and one repetition a second later
    static constexpr int kPollIntervalMs = 10;
    static constexpr uint16_t kDiscardPort = 9;

    // `source` and `gateway` are IPv4 addresses in network byte order; `linkIndex` is the link that
    // leads to the gateway. False when no answer came within kWaitMs.
    bool Resolve(int linkIndex, uint32_t source, uint32_t gateway, std::array<uint8_t, 8>& mac) const;

private:
    static bool Lookup(RtNetlink& netlink, int linkIndex, uint32_t gateway, std::array<uint8_t, 8>& mac);
    static void Provoke(int linkIndex, uint32_t source, uint32_t gateway);
};
