/*
 * Compares the XML that BuildDeviceInfo makes from an adapter and a router view with the expected
 * text, whole string against whole string. The table cases start from one home adapter and vary
 * the connection type, the gateway or the router's answer. A separate test puts markup characters
 * into the values.
 */
#include <gtest/gtest.h>

#include "xmpp/DeviceInfo.h"

namespace {

// Its gateway is the same text as the router address in BehindItsOwnRouter; that match is what
// lets the MACs and the router's public address into the document.
ReportedAdapter HomeAdapter() {
    ReportedAdapter adapter;
    adapter.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    adapter.address = "192.168.1.20";
    adapter.gateway = "192.168.1.1";
    adapter.gatewayMac = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
    return adapter;
}

// Keeps the home adapter's gateway MAC, so the zero RouterMac expected on PPP comes from the ppp
// flag and not from a missing value.
ReportedAdapter PppAdapter() {
    ReportedAdapter adapter = HomeAdapter();
    adapter.ppp = true;
    adapter.address = "198.51.100.20";
    adapter.gateway = "198.51.100.1";
    return adapter;
}

// name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct DocumentCase {
    const char* name;
    ReportedAdapter adapter;
    RouterView router;
    const char* expected;
};

class DeviceInfoTest : public testing::TestWithParam<DocumentCase> {};

TEST_P(DeviceInfoTest, WritesTheDocumentCharacterForCharacter) {
    const DocumentCase& c = GetParam();
    EXPECT_EQ(BuildDeviceInfo(c.adapter, c.router, "HOMEPC", 38204), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, DeviceInfoTest,
    testing::Values(
        DocumentCase{
            "BehindItsOwnRouter",
            HomeAdapter(),
            {"192.168.1.1", Ipv4Address::Parse("203.0.113.7")},
            "<Info><Capability>1</Capability><Name>HOMEPC</Name><WanIp>203.0.113.7</WanIp>"
            "<HttpPort>38204</HttpPort><Mac>001122334455</Mac><RouterMac>66778899aabb</RouterMac></Info>"},
        // The computer holds the public address: no router to report, whatever a gateway says.
        DocumentCase{
            "OnPpp",
            PppAdapter(),
            {"192.168.1.1", Ipv4Address::Parse("203.0.113.7")},
            "<Info><Capability>1</Capability><Name>HOMEPC</Name><WanIp>198.51.100.20</WanIp>"
            "<HttpPort>38204</HttpPort><Mac>001122334455</Mac><RouterMac>000000000000</RouterMac></Info>"},
        DocumentCase{
            "ForeignGateway",
            HomeAdapter(),
            {"10.0.0.1", Ipv4Address::Parse("203.0.113.7")},
            "<Info><Capability>1</Capability><Name>HOMEPC</Name><WanIp></WanIp>"
            "<HttpPort>38204</HttpPort><Mac>000000000000</Mac><RouterMac>000000000000</RouterMac></Info>"},
        // Without a port mapping there is no gateway text; an adapter without a gateway must not match it.
        DocumentCase{
            "NoRouterNoGateway",
            [] {
                ReportedAdapter a = HomeAdapter();
                a.gateway = "0.0.0.0";
                return a;
            }(),
            {"", std::nullopt},
            "<Info><Capability>1</Capability><Name>HOMEPC</Name><WanIp></WanIp>"
            "<HttpPort>38204</HttpPort><Mac>000000000000</Mac><RouterMac>000000000000</RouterMac></Info>"},
        DocumentCase{
            "MappedButNoAddressYet",
            HomeAdapter(),
            {"192.168.1.1", std::nullopt},
            "<Info><Capability>1</Capability><Name>HOMEPC</Name><WanIp></WanIp>"
            "<HttpPort>38204</HttpPort><Mac>001122334455</Mac><RouterMac>66778899aabb</RouterMac></Info>"}),
    [](const testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

TEST(DeviceInfo, ValuesAreElementTextSoNoneCanAddElements) {
    // UTF-8 passes as it is; markup characters cannot close the element and add one the phone would read.
    // The router's address is a typed value; the adapter's own address on PPP is text.
    ReportedAdapter ppp = PppAdapter();
    // Unescaped, this would close WanIp early and put a second HttpPort of 80 ahead of the real
    // one.
    ppp.address = "1.2.3.4</WanIp><HttpPort>80</HttpPort><WanIp>";
    const std::string document = BuildDeviceInfo(ppp, {"192.168.1.1", std::nullopt}, "Café&<1>\"'", 1);
    EXPECT_NE(document.find("<Name>Café&amp;&lt;1&gt;&quot;&apos;</Name>"), std::string::npos) << document;
    // The search runs on into HttpPort, which shows that the real port, 1, directly follows the
    // one WanIp element.
    EXPECT_NE(
        document.find("<WanIp>1.2.3.4&lt;/WanIp&gt;&lt;HttpPort&gt;80&lt;/HttpPort&gt;&lt;WanIp&gt;</WanIp>"
                      "<HttpPort>1</HttpPort>"),
        std::string::npos)
        << document;
}

}  // namespace
