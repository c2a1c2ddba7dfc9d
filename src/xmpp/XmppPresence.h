#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "xmpp/XmppStatus.h"

// The parts of an inbound presence stanza that make a status; null where the stanza has none.
struct PresenceFields {
    std::string from;
    const char* type = nullptr;
    const char* show = nullptr;
    const char* priority = nullptr;
    const char* status = nullptr;
};

// The status a presence announces, or nothing for an error presence.
std::optional<XmppStatus> PresenceStatus(const PresenceFields& fields);

// `text` cut to at most `limit` bytes, never inside a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t limit);

// The time stamp of our own presence: UTC as "%Y%m%dT%H:%M:%S".
std::string DelayStamp(long long unixSeconds);
