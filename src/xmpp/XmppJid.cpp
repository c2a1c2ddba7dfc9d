/*
 * Cuts a JID into its parts without validating them: "a@b/c@d/e" gives node "a", domain "b" and
 * resource "c@d/e".
 */
#include "xmpp/XmppJid.h"

XmppJid SplitJid(std::string_view jid) {
    XmppJid parts;
    const size_t slash = jid.find('/');
    // Without a slash, npos takes the whole text.
    std::string_view bare = jid.substr(0, slash);
    if (slash != std::string_view::npos) parts.resource = jid.substr(slash + 1);
    const size_t at = bare.find('@');
    if (at != std::string_view::npos) {
        parts.node = bare.substr(0, at);
        bare = bare.substr(at + 1);
    }
    parts.domain = bare;
    return parts;
}
