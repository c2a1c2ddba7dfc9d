#include "reach/LocalRoute.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/DefaultRoute.h"

QString LocalAddressToward(const QString& gateway) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // A destination needs some port, but no datagram ever goes to it.
    peer.sin_port = htons(1900);
    if (::inet_pton(AF_INET, gateway.toLatin1().constData(), &peer.sin_addr) != 1) return {};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    // Connecting a datagram socket only chooses the route and the source address.
    const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0;
    ::close(fd);
    // A source still at the wildcard address names no interface, so it counts as no route.
    if (!routed || local.sin_addr.s_addr == htonl(INADDR_ANY)) return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
    return QString::fromLatin1(text);
}

bool IsDefaultGateway(const QString& host) {
    in_addr address{};
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &address) != 1) return false;
    const std::vector<uint32_t> gateways = DefaultIpv4Gateways();
    return std::find(gateways.begin(), gateways.end(), address.s_addr) != gateways.end();
}
