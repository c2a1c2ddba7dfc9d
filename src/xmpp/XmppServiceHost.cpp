/*
 * Splits a server address into host and port and rejects malformed text instead of repairing it.
 * Brackets set an IPv6 address apart, whose colons would otherwise read as the start of a port.
 */
#include "xmpp/XmppServiceHost.h"

#include <charconv>

namespace {

std::optional<uint16_t> PortOf(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "", "5222x" and "65536" all fail.
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<XmppServiceHost> ParseServiceHost(std::string_view text) {
    if (text.empty()) return XmppServiceHost{};
    std::string_view host = text;
    std::string_view rest;
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        // "[::1]:5223" has `close` at 4, which gives host "::1" and rest ":5223".
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            // The rest starts at the first colon, so in an unbracketed "fe80::1" the port text is
            // ":1" and is refused.
            rest = text.substr(colon);
        }
        if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    XmppServiceHost result{std::string(host), kXmppClientPort};
    if (!rest.empty()) {
        // A colon with nothing after it is an error, not the default port.
        const auto port = PortOf(rest.substr(1));
        if (!port) return std::nullopt;
        result.port = *port;
    }
    return result;
}
