#pragma once

#include <cstdint>
#include <string>

// The dotted form of an IPv4 address given in network byte order, as in "192.168.1.20".
std::string Ipv4Text(uint32_t networkOrder);
// Reads a dotted IPv4 address ("a.b.c.d", four decimal parts 0-255, nothing else) into `networkOrder`;
// false for any other text, which is left unread.
bool ParseDottedIpv4(const std::string& text, uint32_t& networkOrder);
