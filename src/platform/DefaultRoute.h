#pragma once

#include <cstdint>
#include <vector>

// Whether this computer can reach the internet as far as it knows: an IPv4 default route exists in
// the main routing table of the calling thread's network namespace.
bool HasDefaultIpv4Route();

// The gateways (IPv4, network byte order) of the IPv4 default routes in the main routing table of the
// calling thread's network namespace; empty without a default route.
std::vector<uint32_t> DefaultIpv4Gateways();
