#pragma once

#include <cstdint>

#include "http/RequestReport.h"

// What the HTTP server reports to its owner. Called from the server's thread and from connection
// threads alike, so an implementation must hand each report over to its own thread.
class HttpServerEvents {
public:
    virtual ~HttpServerEvents() = default;
    virtual void ServerStarted(uint16_t port) = 0;
    virtual void ServerStopped() = 0;
    // `address` is the phone's IPv4 address in network byte order.
    virtual void PhoneLoggedIn(uint32_t address) = 0;
    virtual void PhoneLoggedOut(uint32_t address) = 0;
    // Each request once answered, for the access log and the activity rows.
    virtual void RequestFinished(const RequestReport&) {}
};
