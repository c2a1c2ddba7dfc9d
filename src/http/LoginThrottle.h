#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "common/Clock.h"

// Slows down password guessing, per IPv4 address and whatever the number of its connections. Once an
// address has failed to log in five times without a quiet minute in between, it is penalised: its
// logins are checked one at a time, at most one per delay (1 s, doubling with each further failure up
// to 30 s), and each failure is answered that much late. An attempt whose turn would come more than
// kMaxTurnWaitMs ahead is refused outright. Attempts under way count against the five free ones, so
// parallel connections cannot all be checked at once. Other addresses are never slowed. Called from
// connection threads.
class LoginThrottle {
public:
    static constexpr uint32_t kFreeFailures = 5;
    static constexpr uint32_t kQuietMs = 60000;
    static constexpr uint32_t kFirstDelayMs = 1000;
    static constexpr uint32_t kMaxDelayMs = 30000;
    static constexpr uint32_t kMaxTurnWaitMs = 30000;
    static constexpr int32_t kRefused = -1;
    // Connections one address may hold: a phone loads thumbnails on several. The computer's own
    // loopback addresses are not limited.
    static constexpr size_t kMaxConnectionsPerAddress = 32;

    explicit LoginThrottle(const Clock& clock) : clock_(clock) {}

    // Whether `address` (network byte order) may open one more connection beside the `open` it holds.
    static bool MayConnect(uint32_t address, size_t open);

    // Before the credentials of `address` are checked: how long, in milliseconds, the check waits for
    // its turn, or kRefused. Every turn taken ends in Failed, Succeeded or Abandoned.
    int32_t Turn(uint32_t address);
    // The checked login failed; returns how long its answer waits, in milliseconds.
    uint32_t Failed(uint32_t address);
    // The checked login succeeded: the address's failures are forgotten.
    void Succeeded(uint32_t address);
    // The turn was not used (the connection ended while it waited).
    void Abandoned(uint32_t address);

private:
    struct Record {
        uint32_t lastFailure = 0;
        uint32_t failures = 0;
        uint32_t pending = 0;   // turns taken and not yet ended
        uint32_t nextTurn = 0;  // tick from which the next penalised check may run
        bool turnSet = false;
    };
    static uint32_t DelayFor(uint32_t failures);
    // The address's record as of now (held lock_): quiet records forgotten first.
    Record& CurrentRecord(uint32_t address, uint32_t now);
    void ForgetQuiet(uint32_t now);
    void ForgetIfQuiet(uint32_t now, Record& record);

    const Clock& clock_;
    std::mutex lock_;
    std::unordered_map<uint32_t, Record> records_;
};
