/*
 * Keeps a locked snapshot of the IPv4 adapters and answers questions from it. A refresh asks the
 * source for the system's list, drops adapters without an address and looks up the MAC of each
 * remaining gateway. Lookups read only the snapshot, so they find nothing before the first
 * successful refresh and wait while one is running.
 */
#include "discovery/AdapterTable.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "common/DebugLog.h"
#include "discovery/NetlinkAdapterSource.h"

namespace {

constexpr const char* kNoAddress = "0.0.0.0";

bool HasGateway(const AdapterEntry& entry) {
    return !entry.gateway.empty() && entry.gateway != kNoAddress;
}

bool IsReportablePpp(const AdapterEntry& entry) {
    const bool hasMac =
        std::any_of(entry.mac.begin(), entry.mac.begin() + 6, [](uint8_t b) { return b != 0; });
    return entry.type == IF_TYPE_PPP && entry.address != kNoAddress && hasMac;
}

std::string MacText(const std::array<uint8_t, 8>& mac) {
    // Twelve digits and the terminating zero.
    char text[13] = {};
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

}  // namespace

AdapterTable::AdapterTable() : AdapterTable(std::make_unique<NetlinkAdapterSource>()) {}

AdapterTable::AdapterTable(std::unique_ptr<IAdapterSource> source) : source_(std::move(source)) {}

AdapterTable::~AdapterTable() = default;

// Clears the table before reading, so a failed read leaves it empty instead of stale. The lock
// stays held through the gateway lookups, which makes a concurrent MacForPeer wait.
bool AdapterTable::RefreshAdapterTable() {
    std::lock_guard lock(lock_);
    entries_.clear();
    std::vector<SystemAdapter> adapters;
    if (!source_->ReadAdapters(adapters)) return false;
    for (const SystemAdapter& adapter : adapters) {
        if (adapter.entry.address == kNoAddress) continue;  // disconnected or not configured yet
        entries_.push_back(Enter(adapter));
    }
    return !entries_.empty();
}

AdapterEntry AdapterTable::Enter(const SystemAdapter& adapter) {
    AdapterEntry entry = adapter.entry;
    entry.gatewayMac = {};
    if (HasGateway(entry) && !source_->ResolveGatewayMac(adapter, entry.gatewayMac)) {
        // A failed lookup may already have written an address, and all zero is the mark for no
        // answer.
        entry.gatewayMac = {};
        if (DebugOn(kDebugErrors)) DebugPrint("SendARP fail %d.\n", 1);
    }
    if (DebugOn(kDebugTraces)) {
        const auto& m = entry.mac;
        DebugPrint("%s (%02X:%02X:%02X:%02X:%02X:%02X) - %s\n", entry.address.c_str(), m[0], m[1], m[2], m[3],
                   m[4], m[5], entry.gateway.c_str());
    }
    return entry;
}

std::optional<std::string> AdapterTable::MacForPeer(uint32_t peer) const {
    std::lock_guard lock(lock_);
    for (const AdapterEntry& entry : entries_) {
        const uint32_t mask = ::inet_addr(entry.mask.c_str());
        const uint32_t own = ::inet_addr(entry.address.c_str());
        if ((mask & own) == (mask & peer)) return MacText(entry.mac);
    }
    return std::nullopt;
}

std::optional<AdapterEntry> AdapterTable::ChooseReportedAdapter(const std::string& wanAddress) const {
    std::lock_guard lock(lock_);
    if (entries_.empty()) return std::nullopt;
    const bool wanKnown = !wanAddress.empty() && wanAddress != kNoAddress;
    for (const AdapterEntry& entry : entries_) {
        // The gateway rule only asks for a known WAN address, not for a gateway that matches it.
        if (IsReportablePpp(entry) || (entry.gateway != kNoAddress && wanKnown)) return entry;
    }
    // Reached, for example, when no PPP adapter qualifies and the WAN address is still empty or
    // 0.0.0.0.
    return entries_.back();
}

std::vector<AdapterEntry> AdapterTable::Entries() const {
    std::lock_guard lock(lock_);
    return entries_;
}
