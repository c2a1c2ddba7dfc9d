#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discovery/AdapterEntry.h"
#include "discovery/AdapterSource.h"

// The computer's IPv4 adapters with their MAC and gateway MAC addresses. One table is owned by the
// application and shared by the threads that use it; every operation holds the table lock, a refresh
// for its whole length, and hands out copies only.
class AdapterTable {
public:
    // Reads the system's adapters through rtnetlink.
    AdapterTable();
    explicit AdapterTable(std::unique_ptr<IAdapterSource> source);
    ~AdapterTable();
    AdapterTable(const AdapterTable&) = delete;
    AdapterTable& operator=(const AdapterTable&) = delete;

    // Rebuilds the table; blocks while gateways are asked for their MAC. True when at least one
    // adapter was entered.
    bool RefreshAdapterTable();
    // The MAC of the first adapter on the peer's subnet as twelve lower-case hexadecimal digits.
    // `peer` is an IPv4 address in network byte order.
    std::optional<std::string> MacForPeer(uint32_t peer) const;
    // The adapter whose identity is reported to the phone: the first PPP adapter with an address and
    // a MAC, or the first adapter with a gateway once a WAN address is known; otherwise the last one.
    // Nothing when the table is empty.
    std::optional<AdapterEntry> ChooseReportedAdapter(const std::string& wanAddress) const;
    // A copy of all entries.
    std::vector<AdapterEntry> Entries() const;

private:
    AdapterEntry Enter(const SystemAdapter& adapter);

    std::unique_ptr<IAdapterSource> source_;
    mutable std::mutex lock_;
    std::vector<AdapterEntry> entries_;
};
