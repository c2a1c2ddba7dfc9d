#pragma once

#include <array>
#include <cstdint>
#include <string>

// Adapter type codes (the interface-type numbers of the IANA ifType registry). Only IF_TYPE_PPP is
// compared by the users of the table; the others keep an Ethernet or tunnel link from looking like one.
inline constexpr uint32_t IF_TYPE_OTHER = 1;
inline constexpr uint32_t IF_TYPE_ETHERNET_CSMACD = 6;
inline constexpr uint32_t IF_TYPE_PPP = 23;
inline constexpr uint32_t IF_TYPE_IEEE80211 = 71;
inline constexpr uint32_t IF_TYPE_TUNNEL = 131;

// One IPv4 network adapter of this computer. Texts are dotted IPv4 addresses.
struct AdapterEntry {
    std::string adapterName;
    uint32_t addressLength = 0;    // valid bytes of `mac`
    std::array<uint8_t, 8> mac{};  // the first 6 bytes are the reported MAC address
    uint32_t type = IF_TYPE_OTHER;
    std::string address = "0.0.0.0";      // the adapter's first IPv4 address
    std::string mask = "0.0.0.0";         // the mask of that address
    std::string gateway = "0.0.0.0";      // the first default gateway; "0.0.0.0" when none
    std::array<uint8_t, 8> gatewayMac{};  // all zero when the gateway did not answer

    bool operator==(const AdapterEntry&) const = default;
};
