/*
 * Table tests for two text parsers. SplitJid cuts a JID into node, domain and resource and leaves
 * an absent part empty. ParseServiceHost reads a host with an optional port and returns no value
 * for text it refuses, which keeps a bad entry apart from an empty one.
 */
#include <gtest/gtest.h>

#include "xmpp/XmppJid.h"
#include "xmpp/XmppServiceHost.h"

namespace {

TEST(XmppJid, SplitsNodeDomainAndResource) {
    struct Case {
        const char* jid;
        const char* node;
        const char* domain;
        const char* resource;
    } cases[] = {
        {"user@example.test/urServer", "user", "example.test", "urServer"},
        {"user@example.test", "user", "example.test", ""},
        {"example.test", "", "example.test", ""},
        // A resource may carry "@" and "/": only the first "/" ends the bare JID.
        {"user@example.test/phone@home/2", "user", "example.test", "phone@home/2"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const XmppJid parts = SplitJid(c.jid);
        EXPECT_EQ(parts.node, c.node) << c.jid;
        EXPECT_EQ(parts.domain, c.domain) << c.jid;
        EXPECT_EQ(parts.resource, c.resource) << c.jid;
    }
}

// A missing port becomes 5222, and a given one must be all digits from 1 to 65535. An IPv6 address
// needs brackets, since a bare "::1" cannot be told from a host and port.
TEST(XmppServiceHost, ReadsHostAndPortOrRefuses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"", true, "", 0},
        {"xmpp.example.test", true, "xmpp.example.test", 5222},
        {"xmpp.example.test:5223", true, "xmpp.example.test", 5223},
        {"[::1]", true, "::1", 5222},
        {"[::1]:15222", true, "::1", 15222},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
        {"host:12x", false, "", 0},
        {":5222", false, "", 0},
        {"::1", false, "", 0},
        {"[::1", false, "", 0},
        {"[]:5222", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseServiceHost(c.text);
        // For refused texts the host and port columns are not compared.
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.host) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }
}

}  // namespace
