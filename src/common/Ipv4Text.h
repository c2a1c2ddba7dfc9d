#pragma once

#include <cstdint>
#include <string>

// The dotted form of an IPv4 address given in network byte order, as in "192.168.1.20".
std::string Ipv4Text(uint32_t networkOrder);
