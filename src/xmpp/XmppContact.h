#pragma once

#include <string>

// A resource of the account as the worker last reported it, kept by the owner per full JID.
struct XmppContact {
    std::string full_jid;
    std::string node;
    std::string domain;
    std::string resource;
    bool available = false;
    int priority = 0;
    int show = 0;
    std::string status;
};
