/*
 * Keeps the latest presence of each full JID in a map; each method takes the lock for its whole
 * run, and Update returns a copy made under it.
 */
#include "app/XmppContactTable.h"

#include "xmpp/XmppJid.h"

std::pair<XmppContact, bool> XmppContactTable::Update(const XmppStatus& status) {
    std::lock_guard guard(lock_);
    auto found = contacts_.find(status.jid);
    const bool isNew = found == contacts_.end();
    // The JID is split only on first sight; the presence fields below are overwritten on each
    // report. After Clear, a known JID counts as new again.
    if (isNew) {
        XmppContact contact;
        const XmppJid parts = SplitJid(status.jid);
        contact.full_jid = status.jid;
        contact.node = parts.node;
        contact.domain = parts.domain;
        contact.resource = parts.resource;
        found = contacts_.emplace(status.jid, std::move(contact)).first;
    }
    XmppContact& contact = found->second;
    contact.available = status.available;
    contact.priority = status.priority;
    contact.show = status.show;
    contact.status = status.status;
    return {contact, isNew};
}

void XmppContactTable::Clear() {
    std::lock_guard guard(lock_);
    contacts_.clear();
}

size_t XmppContactTable::Size() const {
    std::lock_guard guard(lock_);
    return contacts_.size();
}
