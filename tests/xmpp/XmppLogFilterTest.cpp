/*
 * Checks RedactXmppLog, which puts "***" in place of the contents of auth and response elements
 * and of each occurrence of the password. Tags, attributes and the rest of the line must come back
 * unchanged.
 */
#include <gtest/gtest.h>

#include "xmpp/XmppLogFilter.h"

namespace {

// The element name has to match in full, so <authzid> stays, and <auth/> has no content to hide.
// The password holds "&" and "<" to show that it is matched as plain text.
TEST(XmppLogFilter, MasksSaslPayloadsAndThePassword) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"SENT: <auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">AHVzZXIAczNjcmV0</auth>",
         "SENT: <auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">***</auth>"},
        {"SENT: <response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">Yz1iaXdzLHI9,p=cHJvb2Y=</response>",
         "SENT: <response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">***</response>"},
        // Cut off by the log's line limit: nothing after the opening tag may show.
        {"SENT: <auth mechanism=\"PLAIN\">AHVzZXIAczNj", "SENT: <auth mechanism=\"PLAIN\">***"},
        {"SENT: <auth mechanism=", "SENT: <auth***"},
        {"a <authzid>x</authzid> <auth/> b", "a <authzid>x</authzid> <auth/> b"},
        {"password s3cret&<pw appears twice: s3cret&<pw", "password *** appears twice: ***"},
        {"<auth>one</auth><auth>two</auth>", "<auth>***</auth><auth>***</auth>"},
    };
    for (const Case& c : cases) EXPECT_EQ(RedactXmppLog(c.text, "s3cret&<pw"), c.expected) << c.text;
}

TEST(XmppLogFilter, EmptyPasswordMasksOnlyElements) {
    EXPECT_EQ(RedactXmppLog("plain text", ""), "plain text");
}

}  // namespace
