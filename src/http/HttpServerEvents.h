#pragma once

#include <cstdint>

#include "common/Ipv4Address.h"
#include "http/RequestReport.h"

// What the HTTP server reports to its owner. Called from the server's thread and from connection
// threads alike, so an implementation must hand each report over to its own thread.
class HttpServerEvents {
public:
    virtual ~HttpServerEvents() = default;
    virtual void ServerStarted(uint16_t port) = 0;
    virtual void ServerStopped() = 0;
    // The first login of a phone, and the end of its last connection or its idle time.
    virtual void PhoneLoggedIn(Ipv4Address phone) = 0;
    virtual void PhoneLoggedOut(Ipv4Address phone) = 0;
    // Each request once answered, for the access log and the activity rows.
    virtual void RequestFinished(const RequestReport&) {}
};
