#include "xmpp/DeviceInfo.h"

#include <cstdio>

#include "common/DebugLog.h"

namespace {

std::string HexMac(const std::array<uint8_t, 6>& mac) {
    // Twelve hex digits and the terminating zero; leading zeros are kept, so byte 0x0a prints as
    // "0a".
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// The text of an element: a name or address with markup characters in it cannot add elements that
// the phone would read.
std::string ElementText(const std::string& value) {
    std::string text;
    text.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '&':
                text += "&amp;";
                break;
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            case '"':
                text += "&quot;";
                break;
            case '\'':
                text += "&apos;";
                break;
            default:
                text += c;
        }
    }
    return text;
}

}  // namespace

std::string BuildDeviceInfo(const ReportedAdapter& adapter, const RouterView& router, const std::string& name,
                            uint16_t httpPort) {
    std::array<uint8_t, 6> mac{};
    std::array<uint8_t, 6> routerMac{};
    std::string wanIp;
    if (adapter.ppp) {
        mac = adapter.mac;
        wanIp = adapter.address;
    } else if (router.gatewayAddress == adapter.gateway) {
        // Only a router that is this adapter's own gateway maps ports for it.
        mac = adapter.mac;
        routerMac = adapter.gatewayMac;
        wanIp = TextOf(router.wanAddress);
    }
    std::string document = "<Info><Capability>1</Capability>";
    document += "<Name>" + ElementText(name) + "</Name>";
    document += "<WanIp>" + ElementText(wanIp) + "</WanIp>";
    document += "<HttpPort>" + std::to_string(httpPort) + "</HttpPort>";
    document += "<Mac>" + HexMac(mac) + "</Mac>";
    document += "<RouterMac>" + HexMac(routerMac) + "</RouterMac>";
    document += "</Info>";
    if (DebugOn(kDebugEvents)) DebugPrint("%s\n", document.c_str());
    return document;
}
