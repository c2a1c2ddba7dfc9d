/*
 * Formats an address with inet_ntop, which expects network order, so no bytes are swapped.
 */
#include "common/Ipv4Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

std::string Ipv4Text(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr address{networkOrder};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}
