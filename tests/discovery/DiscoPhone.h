#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>

// The phone's side of discovery, run on a thread inside the phone's network namespace.
class DiscoPhone {
public:
    struct Answer {
        std::string bytes;
        std::string sender;  // dotted address
    };

    // Sends `request` to port 23077 of `to` from an ephemeral port (of address `from` when given) and
    // waits up to `waitMs` on the phone's own port 23077 for the answer.
    static std::optional<Answer> Exchange(const std::string& request, const char* to, const char* from,
                                          int waitMs);
    static sockaddr_in Address(const char* dotted, uint16_t port);
};
