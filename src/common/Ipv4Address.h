#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/Ipv4Text.h"

// An IPv4 address as a value, kept in network byte order. The zero address stands for "none" where a
// report has no address to give.
class Ipv4Address {
public:
    constexpr Ipv4Address() = default;
    static constexpr Ipv4Address FromNetworkOrder(uint32_t networkOrder) { return Ipv4Address(networkOrder); }
    // Only a dotted address ("a.b.c.d") is one; any other text gives none.
    static std::optional<Ipv4Address> Parse(const std::string& dotted) {
        uint32_t networkOrder = 0;
        if (!ParseDottedIpv4(dotted, networkOrder)) return std::nullopt;
        return Ipv4Address(networkOrder);
    }

    constexpr uint32_t NetworkOrder() const { return networkOrder_; }
    constexpr bool IsNone() const { return networkOrder_ == 0; }
    std::string Text() const { return Ipv4Text(networkOrder_); }
    friend constexpr bool operator==(Ipv4Address, Ipv4Address) = default;

private:
    constexpr explicit Ipv4Address(uint32_t networkOrder) : networkOrder_(networkOrder) {}
    uint32_t networkOrder_ = 0;
};

// The dotted form of an address that may be unknown: empty while it is.
inline std::string TextOf(const std::optional<Ipv4Address>& address) {
    return address ? address->Text() : std::string();
}
