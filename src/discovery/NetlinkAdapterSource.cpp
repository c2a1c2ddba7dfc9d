/*
 * Builds the adapter list from three rtnetlink dumps made in a fixed order over one socket. Links
 * come first and create the adapters; addresses and default routes then fill in the entries found
 * by link index, and those of unlisted links are dropped. The caller gets the list only when all
 * three dumps succeed. Gateway MACs are not part of it: they are asked for one adapter at a time,
 * through the resolver.
 */
#include "discovery/NetlinkAdapterSource.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/Ipv4Text.h"
#include "platform/RtNetlink.h"

namespace {

// The result is in network byte order. Prefix 24 shifts by 8 to 0xFFFFFF00, which is
// 255.255.255.0. Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
uint32_t MaskOfPrefix(unsigned prefixLength) {
    if (prefixLength == 0) return 0;
    if (prefixLength >= 32) return 0xFFFFFFFFu;
    return htonl(0xFFFFFFFFu << (32 - prefixLength));
}

// Copies the bytes as they are, so an address stays in network byte order. A payload of another
// size gives nothing.
std::optional<uint32_t> IPv4Of(std::string_view payload) {
    if (payload.size() != sizeof(uint32_t)) return std::nullopt;
    uint32_t address = 0;
    std::memcpy(&address, payload.data(), sizeof address);
    return address;
}

// The same raw copy serves numbers the kernel sends in host byte order, such as link indexes and
// table numbers.
std::optional<uint32_t> U32Of(std::string_view payload) {
    return IPv4Of(payload);
}

// The pointer goes into the vector and is valid only until an element is added, so it is used only
// after the link dump.
SystemAdapter* FindLink(std::vector<SystemAdapter>& adapters, int index) {
    auto it = std::find_if(adapters.begin(), adapters.end(),
                           [index](const SystemAdapter& a) { return a.linkIndex == index; });
    return it == adapters.end() ? nullptr : &*it;
}

// The next hops of a multipath route: each an rtnexthop header followed by its own attributes.
void ForEachNextHop(std::string_view payload,
                    const std::function<void(int linkIndex, uint32_t gateway)>& each) {
    size_t offset = 0;
    while (offset + sizeof(rtnexthop) <= payload.size()) {
        rtnexthop hop;
        std::memcpy(&hop, payload.data() + offset, sizeof hop);
        // A length below the header size could keep the loop from advancing, and one beyond the
        // payload would read past its end.
        if (hop.rtnh_len < sizeof(rtnexthop) || offset + hop.rtnh_len > payload.size()) return;
        uint32_t gateway = 0;
        const size_t header = RTNH_ALIGN(sizeof(rtnexthop));
        if (hop.rtnh_len > header) {
            RtNetlink::ForEachAttribute(payload.substr(offset + header, hop.rtnh_len - header),
                                        [&](uint16_t type, std::string_view value) {
                                            if (type == RTA_GATEWAY) gateway = IPv4Of(value).value_or(0);
                                        });
        }
        each(hop.rtnh_ifindex, gateway);
        // Alignment may carry the offset past the end after the last hop; the loop condition then
        // stops.
        offset += RTNH_ALIGN(hop.rtnh_len);
    }
}

}  // namespace

// Several tunnel kinds share one code, and an unlisted kind becomes IF_TYPE_OTHER, so neither can
// pass the PPP test in AdapterTable.
uint32_t AdapterTypeForLink(uint16_t linkType) {
    switch (linkType) {
        case ARPHRD_ETHER:
            return IF_TYPE_ETHERNET_CSMACD;
        case ARPHRD_PPP:
            return IF_TYPE_PPP;
        case ARPHRD_IEEE80211:
            return IF_TYPE_IEEE80211;
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
            return IF_TYPE_TUNNEL;
        default:
            return IF_TYPE_OTHER;
    }
}

bool NetlinkAdapterSource::ReadAdapters(std::vector<SystemAdapter>& adapters) {
    RtNetlink netlink;
    // Filled aside, so that a failure in a later dump leaves the caller's list untouched.
    std::vector<SystemAdapter> read;
    if (!netlink.IsOpen() || !ReadLinks(netlink, read) || !ReadAddresses(netlink, read) ||
        !ReadGateways(netlink, read))
        return false;
    adapters = std::move(read);
    return true;
}

bool NetlinkAdapterSource::ResolveGatewayMac(const SystemAdapter& adapter, std::array<uint8_t, 8>& mac) {
    return resolver_.Resolve(adapter.linkIndex, ::inet_addr(adapter.entry.address.c_str()),
                             ::inet_addr(adapter.entry.gateway.c_str()), mac);
}

bool NetlinkAdapterSource::ReadLinks(RtNetlink& netlink, std::vector<SystemAdapter>& adapters) {
    ifinfomsg request{};
    request.ifi_family = AF_UNSPEC;
    return netlink.Dump(RTM_GETLINK, &request, sizeof request, [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWLINK || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        ifinfomsg link;
        std::memcpy(&link, NLMSG_DATA(&message), sizeof link);
        if (link.ifi_flags & IFF_LOOPBACK) return;  // not a network adapter
        SystemAdapter adapter;
        adapter.linkIndex = link.ifi_index;
        adapter.entry.type = AdapterTypeForLink(link.ifi_type);
        RtNetlink::ForEachAttribute(message, sizeof(ifinfomsg), [&](uint16_t type, std::string_view value) {
            if (type == IFLA_IFNAME) {
                // The kernel sends the name with its terminating zero, which must not become part
                // of the string.
                adapter.entry.adapterName = std::string(value.substr(0, value.find('\0')));
            } else if (type == IFLA_ADDRESS) {
                // A hardware address longer than the eight bytes of `mac` is cut; a six-byte one
                // leaves two zeros.
                const size_t length = std::min(value.size(), adapter.entry.mac.size());
                adapter.entry.addressLength = uint32_t(length);
                std::memcpy(adapter.entry.mac.data(), value.data(), length);
            }
        });
        adapters.push_back(std::move(adapter));
    });
}

bool NetlinkAdapterSource::ReadAddresses(RtNetlink& netlink, std::vector<SystemAdapter>& adapters) {
    ifaddrmsg request{};
    request.ifa_family = AF_INET;
    // Links that already have an address: the first one listed for a link wins and later ones are
    // skipped.
    std::set<int> addressed;
    return netlink.Dump(RTM_GETADDR, &request, sizeof request, [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWADDR || message.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
        ifaddrmsg address;
        std::memcpy(&address, NLMSG_DATA(&message), sizeof address);
        SystemAdapter* adapter = FindLink(adapters, int(address.ifa_index));
        if (address.ifa_family != AF_INET || !adapter || addressed.count(adapter->linkIndex)) return;
        std::optional<uint32_t> local, peer;
        RtNetlink::ForEachAttribute(message, sizeof(ifaddrmsg), [&](uint16_t type, std::string_view value) {
            if (type == IFA_LOCAL) local = IPv4Of(value);
            if (type == IFA_ADDRESS) peer = IPv4Of(value);
        });
        // IFA_ADDRESS is the far end on a point-to-point link; IFA_LOCAL is always our own.
        const std::optional<uint32_t> own = local ? local : peer;
        if (!own) return;
        adapter->entry.address = Ipv4Text(*own);
        adapter->entry.mask = Ipv4Text(MaskOfPrefix(address.ifa_prefixlen));
        addressed.insert(adapter->linkIndex);
    });
}

bool NetlinkAdapterSource::ReadGateways(RtNetlink& netlink, std::vector<SystemAdapter>& adapters) {
    rtmsg request{};
    request.rtm_family = AF_INET;
    std::set<int> withGateway;
    // Shared by plain and multipath routes. The first gateway listed for a link wins; route
    // metrics are not compared.
    const auto enter = [&](int linkIndex, uint32_t gateway) {
        SystemAdapter* adapter = FindLink(adapters, linkIndex);
        if (!adapter || gateway == 0 || withGateway.count(linkIndex)) return;
        adapter->entry.gateway = Ipv4Text(gateway);
        withGateway.insert(linkIndex);
    };
    return netlink.Dump(RTM_GETROUTE, &request, sizeof request, [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        rtmsg route;
        std::memcpy(&route, NLMSG_DATA(&message), sizeof route);
        // A destination length of 0 marks a default route; blackhole and unreachable routes are
        // not unicast and drop out.
        if (route.rtm_family != AF_INET || route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST) return;
        // The header field has only eight bits, so RTA_TABLE, when present, replaces it with the
        // full table number.
        uint32_t table = route.rtm_table;
        int outLink = 0;
        uint32_t gateway = 0;
        std::string_view nextHops;
        RtNetlink::ForEachAttribute(message, sizeof(rtmsg), [&](uint16_t type, std::string_view value) {
            if (type == RTA_TABLE) table = U32Of(value).value_or(table);
            if (type == RTA_OIF) outLink = int(U32Of(value).value_or(0));
            if (type == RTA_GATEWAY) gateway = IPv4Of(value).value_or(0);
            if (type == RTA_MULTIPATH) nextHops = value;
        });
        if (table != RT_TABLE_MAIN) return;
        // Does nothing for a route without a gateway of its own, because `enter` ignores gateway
        // 0; an empty next-hop view likewise adds nothing.
        enter(outLink, gateway);
        ForEachNextHop(nextHops, enter);
    });
}
