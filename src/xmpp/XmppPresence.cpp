/*
 * Turns the raw texts of a presence stanza into an XmppStatus and formats the time stamp for our
 * own presence. PresenceStatus gives up on an error presence; otherwise it maps show and priority
 * to numbers and shortens the status text, with defaults for absent or unusable parts.
 */
#include "xmpp/XmppPresence.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/Utf8Sequence.h"

namespace {

constexpr size_t kStatusLimit = 300;

// An absent, empty or unknown show counts as online.
int ShowValue(const char* show) {
    if (!show || !*show) return XMPP_SHOW_ONLINE;
    if (std::strcmp(show, "away") == 0) return XMPP_SHOW_AWAY;
    if (std::strcmp(show, "xa") == 0) return XMPP_SHOW_XA;
    if (std::strcmp(show, "dnd") == 0) return XMPP_SHOW_DND;
    if (std::strcmp(show, "chat") == 0) return XMPP_SHOW_CHAT;
    return XMPP_SHOW_ONLINE;
}

int PriorityValue(const char* priority) {
    if (!priority) return 0;
    char* end = nullptr;
    // A number too large for a long comes back as the nearest limit, so the range check turns it
    // into 0 as it does 200.
    const long value = std::strtol(priority, &end, 10);
    // The protocol limits priorities to a signed byte; anything else is not a priority.
    if (end == priority || value < -128 || value > 127) return 0;
    return static_cast<int>(value);
}

}  // namespace

std::string CutUtf8(std::string_view text, size_t limit) {
    size_t at = 0;
    while (at < text.size()) {
        size_t length = Utf8SequenceLength(text, at);
        if (length == 0) length = 1;  // a stray byte is cut like a character of its own
        // With limit 4, "abc" and a two-byte character stop at 3, because 3 + 2 > 4.
        if (at + length > limit) break;
        at += length;
    }
    return std::string(text.substr(0, at));
}

std::optional<XmppStatus> PresenceStatus(const PresenceFields& fields) {
    const std::string_view type = fields.type ? fields.type : "";
    if (type == "error") return std::nullopt;
    XmppStatus status;
    status.jid = fields.from;
    status.available = type != "unavailable";
    // An unavailable presence without a show still gets XMPP_SHOW_ONLINE, so readers must look at
    // `available` first.
    status.show = ShowValue(fields.show);
    status.priority = PriorityValue(fields.priority);
    status.status = CutUtf8(fields.status ? fields.status : "", kStatusLimit);
    return status;
}

std::string DelayStamp(long long unixSeconds) {
    const std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    // gmtime_r fills our own `parts` instead of a buffer shared between threads; 0 seconds gives
    // "19700101T00:00:00".
    gmtime_r(&when, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H:%M:%S", &parts);
    return text;
}
