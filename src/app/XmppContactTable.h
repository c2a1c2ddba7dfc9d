#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "xmpp/XmppContact.h"
#include "xmpp/XmppStatus.h"

// The account's other resources by full JID. Written by the worker's hook on the worker thread and
// cleared by the owner after the worker has stopped; callers only ever get copies, so a queued
// notification never refers to a record that has since been discarded. Anyone on the XMPP server can
// send this account a presence: only the account's own resources are kept, a resource that goes
// unavailable leaves, and the table holds at most kMaxContacts.
class XmppContactTable {
public:
    static constexpr size_t kMaxContacts = 32;

    // The account whose resources are kept (its bare JID's node and domain).
    void SetAccount(const std::string& node, const std::string& domain);
    // Enters, updates or (unavailable) removes the contact of `status`; its record afterwards and
    // whether it was new. Nothing for a presence of another account or one that finds the table full.
    std::optional<std::pair<XmppContact, bool>> Update(const XmppStatus& status);
    void Clear();
    size_t Size() const;

private:
    bool OfTheAccount(const XmppContact& contact) const;

    mutable std::mutex lock_;
    std::string node_;
    std::string domain_;
    std::map<std::string, XmppContact> contacts_;
};
