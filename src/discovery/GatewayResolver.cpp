#include "discovery/GatewayResolver.h"

#include <linux/neighbour.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/RtNetlink.h"
#include "platform/SystemClock.h"

namespace {

// Neighbour states in which the entry holds a usable hardware address.
constexpr uint16_t kUsableStates =
    NUD_PERMANENT | NUD_NOARP | NUD_REACHABLE | NUD_PROBE | NUD_STALE | NUD_DELAY;

}  // namespace

bool GatewayResolver::Resolve(int linkIndex, uint32_t source, uint32_t gateway,
                              std::array<uint8_t, 8>& mac) const {
    RtNetlink netlink;
    if (!netlink.IsOpen()) return false;
    if (Lookup(netlink, linkIndex, gateway, mac)) return true;
    Provoke(linkIndex, source, gateway);
    const Deadline deadline{std::chrono::milliseconds(kWaitMs)};
    for (int attempt = 0; attempt < kWaitMs / kPollIntervalMs; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
        if (Lookup(netlink, linkIndex, gateway, mac)) return true;
        if (deadline.Passed()) break;
    }
    return false;
}

// Keeps the first usable entry and ignores the rest of the dump. When the dump ends incomplete the
// result is false even if `mac` was already written, so callers must not use it then.
bool GatewayResolver::Lookup(RtNetlink& netlink, int linkIndex, uint32_t gateway,
                             std::array<uint8_t, 8>& mac) {
    ndmsg request{};
    request.ndm_family = AF_INET;
    bool found = false;
    const bool complete = netlink.Dump(RTM_GETNEIGH, &request, sizeof request, [&](const nlmsghdr& message) {
        if (found || message.nlmsg_type != RTM_NEWNEIGH || message.nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
            return;
        ndmsg neighbour;
        std::memcpy(&neighbour, NLMSG_DATA(&message), sizeof neighbour);
        if (neighbour.ndm_ifindex != linkIndex || !(neighbour.ndm_state & kUsableStates)) return;
        bool isGateway = false;
        std::string_view hardware;
        // The attributes are collected first and judged afterwards, so their order does not
        // matter.
        RtNetlink::ForEachAttribute(message, sizeof(ndmsg), [&](uint16_t type, std::string_view value) {
            if (type == NDA_DST)
                isGateway = value.size() == sizeof gateway &&
                            std::memcmp(value.data(), &gateway, sizeof gateway) == 0;
            if (type == NDA_LLADDR) hardware = value;
        });
        if (!isGateway || hardware.empty()) return;
        // A six-byte Ethernet address leaves the last two bytes zero.
        mac = {};
        std::memcpy(mac.data(), hardware.data(), std::min(hardware.size(), mac.size()));
        found = true;
    });
    return complete && found;
}

// Failures are not reported: Resolve polls the table either way and gives up at its deadline.
void GatewayResolver::Provoke(int linkIndex, uint32_t source, uint32_t gateway) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kDiscardPort);
    to.sin_addr.s_addr = gateway;

    // Out of the adapter's own link, from its own address.
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_control = control;
    // Must be set before CMSG_FIRSTHDR, which returns null when the length has no room for a
    // header.
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = linkIndex;
    info.ipi_spec_dst.s_addr = source;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    ::sendmsg(fd, &message, MSG_DONTWAIT);
    ::close(fd);
}
