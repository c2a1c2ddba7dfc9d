#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "xmpp/XmppContact.h"
#include "xmpp/XmppStatus.h"

// The account's other resources by full JID. Written by the worker's hook on the worker thread and
// cleared by the owner after the worker has stopped; callers only ever get copies, so a queued
// notification never refers to a record that has since been discarded.
class XmppContactTable {
public:
    // Enters or updates the contact of `status`; its record afterwards, and whether it was new.
    std::pair<XmppContact, bool> Update(const XmppStatus& status);
    void Clear();
    size_t Size() const;

private:
    mutable std::mutex lock_;
    std::map<std::string, XmppContact> contacts_;
};
