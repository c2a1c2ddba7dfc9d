/*
 * Keeps a mutex-guarded map of the account's own resources, fed one presence at a time. SetAccount
 * has to come first: while the domain is empty, Update turns every presence away.
 */
#include "app/XmppContactTable.h"

#include <algorithm>
#include <cctype>

#include "xmpp/XmppJid.h"

namespace {

// Node and domain of a JID compare without regard to ASCII case.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void XmppContactTable::SetAccount(const std::string& node, const std::string& domain) {
    std::lock_guard guard(lock_);
    node_ = node;
    domain_ = domain;
}

// Reads node_ and domain_ without locking, so the caller must hold lock_, as Update does.
bool XmppContactTable::OfTheAccount(const XmppContact& contact) const {
    return !domain_.empty() && SameIgnoringCase(contact.node, node_) &&
           SameIgnoringCase(contact.domain, domain_);
}

std::optional<std::pair<XmppContact, bool>> XmppContactTable::Update(const XmppStatus& status) {
    XmppContact contact;
    const XmppJid parts = SplitJid(status.jid);
    contact.full_jid = status.jid;
    contact.node = parts.node;
    contact.domain = parts.domain;
    contact.resource = parts.resource;
    contact.available = status.available;
    contact.priority = status.priority;
    contact.show = status.show;
    contact.status = status.status;

    std::lock_guard guard(lock_);
    if (!OfTheAccount(contact)) return std::nullopt;
    const auto found = contacts_.find(status.jid);
    const bool isNew = found == contacts_.end();
    // A departure is handled before the size limit, so a full table can still shrink. One for an
    // unknown resource stores nothing but is still returned, marked as new.
    if (!status.available) {
        if (!isNew) contacts_.erase(found);
        return std::make_pair(contact, isNew);
    }
    // The limit stops just new resources; one already listed is still updated when the table holds
    // 32.
    if (isNew && contacts_.size() >= kMaxContacts) return std::nullopt;
    contacts_[status.jid] = contact;
    return std::make_pair(contact, isNew);
}

void XmppContactTable::Clear() {
    std::lock_guard guard(lock_);
    contacts_.clear();
}

size_t XmppContactTable::Size() const {
    std::lock_guard guard(lock_);
    return contacts_.size();
}
