#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "common/Clock.h"

// A phone that has logged in: one record per IPv4 address, shared by all its connections.
struct ActiveClient {
    uint32_t address = 0;  // network byte order
    uint16_t port = 0;     // network byte order, of the connection that last refreshed the record
    uint32_t lastActivity = 0;
};

// The phones that logged in and have not gone idle. Connection threads add, touch and remove;
// the server's one-second sweep drops idle ones. Every access is under one lock.
class ActiveClients {
public:
    struct Events {
        std::function<void(uint32_t address)> loggedIn;   // a new address
        std::function<void(uint32_t address)> loggedOut;  // dropped by the sweep
        std::function<void()> emptinessChanged;           // the list became empty or non-empty
    };
    static constexpr uint32_t kIdleMs = 300000;

    ActiveClients(const Clock& clock, Events events) : clock_(clock), events_(std::move(events)) {}

    // Returns the number of active clients.
    size_t Add(uint32_t address, uint16_t port);
    // Refreshes the record of the address; false when there is none (never adds).
    bool Touch(uint32_t address, uint16_t port);
    // Forgets the address without a log-out row; returns the number left.
    size_t Remove(uint32_t address);
    // Drops the first record idle for more than kIdleMs (at most one per call).
    void SweepIdle();

    size_t Count() const;
    bool IsEmpty() const { return Count() == 0; }

private:
    const Clock& clock_;
    Events events_;
    mutable std::mutex lock_;
    std::vector<ActiveClient> clients_;
};
