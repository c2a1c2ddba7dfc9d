#include "common/Ipv4Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

std::string Ipv4Text(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    const in_addr address{networkOrder};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

bool ParseDottedIpv4(const std::string& text, uint32_t& networkOrder) {
    in_addr address{};
    if (text.find('\0') != std::string::npos) return false;
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    networkOrder = address.s_addr;
    return true;
}
