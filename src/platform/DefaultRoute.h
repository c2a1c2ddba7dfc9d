#pragma once

// Whether this computer can reach the internet as far as it knows: an IPv4 default route exists in
// the main routing table of the calling thread's network namespace.
bool HasDefaultIpv4Route();
