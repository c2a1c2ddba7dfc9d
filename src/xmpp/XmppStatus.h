#pragma once

#include <cstdint>
#include <string>

// Presence "show" values as they travel in notifications and logs.
enum XmppShow : int {
    XMPP_SHOW_NONE = 0,
    XMPP_SHOW_OFFLINE = 1,
    XMPP_SHOW_XA = 2,
    XMPP_SHOW_AWAY = 3,
    XMPP_SHOW_DND = 4,
    XMPP_SHOW_ONLINE = 5,
    XMPP_SHOW_CHAT = 6,
};

// Connection states of the worker; the numbers are the ones the debug log shows.
enum class XmppState : int {
    None = 0,
    Start = 1,    // login requested
    Opening = 2,  // connecting, TLS, authentication, binding
    Open = 3,     // signed in, stanzas flow
    Closed = 4,   // ended, by request or by error
};

// The presence of one resource as a presence stanza announced it.
struct XmppStatus {
    std::string jid;  // full JID: node@domain/resource
    bool available = false;
    int show = XMPP_SHOW_NONE;
    int priority = 0;
    std::string status;  // at most 300 bytes, whole UTF-8 characters
};
