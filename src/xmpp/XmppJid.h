#pragma once

#include <string>
#include <string_view>

// The three parts of a JID "node@domain/resource"; node and resource may be empty.
struct XmppJid {
    std::string node;
    std::string domain;
    std::string resource;
};

// Splits at the first "/" (a resource may itself contain "/" and "@") and then at the "@" before it.
XmppJid SplitJid(std::string_view jid);
