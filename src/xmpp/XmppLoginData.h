#pragma once

#include <cstdint>
#include <string>

// Everything one sign-in needs. TLS is always required and the server's certificate is checked
// against `host` (the JID's domain), whichever server address the connection goes to.
struct XmppLoginData {
    std::string user;      // JID node
    std::string host;      // JID domain
    std::string password;  // UTF-8
    std::string resource;
    std::string serverHost;   // empty: the JID's domain, found through DNS SRV
    uint16_t serverPort = 0;  // 0: the library's default (5222 or the SRV answer)
    std::string caFile;       // extra trusted authorities; empty: the system's store only
};

// A chat message to send: the addressee's full JID and the body, both UTF-8.
struct XmppChatMessage {
    std::string to;
    std::string text;
};
