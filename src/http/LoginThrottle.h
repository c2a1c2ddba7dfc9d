#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/Ticks.h"

// Slows down password guessing: once an IPv4 address has failed to log in five times without a quiet
// minute in between, each further failure of that address is answered late (1 s, doubling up to 30 s).
// Other addresses are never slowed. Called from connection threads.
class LoginThrottle {
public:
    static constexpr uint32_t kFreeFailures = 5;
    static constexpr uint32_t kQuietMs = 60000;
    static constexpr uint32_t kFirstDelayMs = 1000;
    static constexpr uint32_t kMaxDelayMs = 30000;

    explicit LoginThrottle(TickSource ticks) : ticks_(std::move(ticks)) {}

    // Records a failed login of `address`; returns how long its answer waits, in milliseconds.
    uint32_t Failed(uint32_t address);
    // A login of `address` succeeded: its failures are forgotten.
    void Succeeded(uint32_t address);

private:
    struct Record {
        uint32_t lastFailure = 0;
        uint32_t failures = 0;
    };
    void ForgetQuiet(uint32_t now);

    TickSource ticks_;
    std::mutex lock_;
    std::unordered_map<uint32_t, Record> records_;
};
