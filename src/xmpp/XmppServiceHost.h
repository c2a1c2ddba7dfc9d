#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where the client connection goes: a host and port, or (empty host) the JID's domain found through
// DNS SRV.
struct XmppServiceHost {
    std::string host;
    uint16_t port = 0;
};

inline constexpr uint16_t kXmppClientPort = 5222;

// Reads "host", "host:port", "[v6]" or "[v6]:port"; empty text gives the empty host. Nothing when the
// text is not one of these (a port outside 1-65535, stray brackets or colons).
std::optional<XmppServiceHost> ParseServiceHost(std::string_view text);
