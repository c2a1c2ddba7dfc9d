/*
 * Asks the kernel over rtnetlink for its IPv4 routes and looks for a default route among them.
 */
#include "platform/DefaultRoute.h"

#include <sys/socket.h>

#include <cstring>

#include "platform/RtNetlink.h"

bool HasDefaultIpv4Route() {
    RtNetlink netlink;
    if (!netlink.IsOpen()) return false;
    rtmsg request{};
    request.rtm_family = AF_INET;
    bool found = false;
    netlink.Dump(RTM_GETROUTE, &request, sizeof request, [&](const nlmsghdr& message) {
        // The length test keeps the copy below from reading past a short message.
        if (message.nlmsg_type != RTM_NEWROUTE || message.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        rtmsg route;
        std::memcpy(&route, NLMSG_DATA(&message), sizeof route);
        if (route.rtm_family != AF_INET || route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST) return;
        // The header field has only 8 bits, so a table id in RTA_TABLE takes precedence.
        uint32_t table = route.rtm_table;
        RtNetlink::ForEachAttribute(message, sizeof(rtmsg), [&](uint16_t type, std::string_view value) {
            if (type == RTA_TABLE && value.size() >= sizeof(uint32_t))
                std::memcpy(&table, value.data(), sizeof table);
        });
        if (table == RT_TABLE_MAIN) found = true;
    });
    return found;
}
