#include "platform/DefaultRoute.h"

#include <sys/socket.h>

#include <cstring>
#include <functional>

#include "platform/RtNetlink.h"

namespace {

// Calls `each` with the gateway (network byte order, 0 when the route names none) of every IPv4
// default route in the main table.
void ForEachDefaultRoute(const std::function<void(uint32_t gateway)>& each) {
    RtNetlink netlink;
    if (!netlink.IsOpen()) return;
    rtmsg request{};
    request.rtm_family = AF_INET;
    netlink.Dump(RTM_GETROUTE, &request, sizeof request, [&](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        rtmsg route;
        std::memcpy(&route, NLMSG_DATA(&message), sizeof route);
        if (route.rtm_family != AF_INET || route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST) return;
        uint32_t table = route.rtm_table;
        uint32_t gateway = 0;
        RtNetlink::ForEachAttribute(message, sizeof(rtmsg), [&](uint16_t type, std::string_view value) {
            if (type == RTA_TABLE && value.size() >= sizeof(uint32_t))
                std::memcpy(&table, value.data(), sizeof table);
            if (type == RTA_GATEWAY && value.size() >= sizeof(uint32_t))
                std::memcpy(&gateway, value.data(), sizeof gateway);
        });
        if (table == RT_TABLE_MAIN) each(gateway);
    });
}

}  // namespace

bool HasDefaultIpv4Route() {
    bool found = false;
    ForEachDefaultRoute([&](uint32_t) { found = true; });
    return found;
}

std::vector<uint32_t> DefaultIpv4Gateways() {
    std::vector<uint32_t> gateways;
    ForEachDefaultRoute([&](uint32_t gateway) {
        if (gateway != 0) gateways.push_back(gateway);
    });
    return gateways;
}
