/*
 * Runs a table of kernel ARPHRD link types through AdapterTypeForLink() and compares each result
 * with the expected IF_TYPE value; the link type is streamed so that a failing case can be told
 * apart.
 */
#include <gtest/gtest.h>
#include <linux/if_arp.h>

#include "discovery/NetlinkAdapterSource.h"

namespace {

TEST(AdapterTypeTest, OnlyPppLinksAreReportedAsPpp) {
    struct Case {
        uint16_t linkType;
        uint32_t adapterType;
    } cases[] = {
        {ARPHRD_PPP, IF_TYPE_PPP},        {ARPHRD_ETHER, IF_TYPE_ETHERNET_CSMACD},
        {ARPHRD_METRICOM, IF_TYPE_OTHER},  // the kernel's number 23 is not PPP
        {ARPHRD_NONE, IF_TYPE_OTHER},      // tun, WireGuard
        {ARPHRD_SIT, IF_TYPE_TUNNEL},
    };
    for (const Case& c : cases) EXPECT_EQ(AdapterTypeForLink(c.linkType), c.adapterType) << c.linkType;
}

}  // namespace
