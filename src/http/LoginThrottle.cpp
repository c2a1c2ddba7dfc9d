/*
 * Keeps one record per address, behind a single lock, counting recent failures and checks still
 * under way. Turn reserves a check and returns the wait, which the caller must carry out itself. A
 * reservation left unclosed by Failed, Succeeded or Abandoned keeps using up free attempts and
 * holds its record in the table.
 */
#include "http/LoginThrottle.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

// Records kept before the quiet ones are swept out, so a scan of many addresses cannot grow the table.
constexpr size_t kSweepAbove = 1024;

bool IsLoopback(uint32_t address) {
    return (ntohl(address) >> 24) == 127;
}

}  // namespace

bool LoginThrottle::MayConnect(uint32_t address, size_t open) {
    return IsLoopback(address) || open < kMaxConnectionsPerAddress;
}

uint32_t LoginThrottle::DelayFor(uint32_t failures) {
    if (failures <= kFreeFailures) return 0;
    // With 8 failures the delay is 1000 << 2 = 4000 ms; from 11 on, 1000 << 5 = 32000 is cut to
    // 30000.
    const uint32_t doublings = std::min(failures - kFreeFailures - 1, 5u);
    return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

LoginThrottle::Record& LoginThrottle::CurrentRecord(uint32_t address, uint32_t now) {
    // Sweep before the lookup, since it could erase the very record being returned.
    if (records_.size() > kSweepAbove) ForgetQuiet(now);
    Record& record = records_[address];
    ForgetIfQuiet(now, record);
    return record;
}

void LoginThrottle::ForgetIfQuiet(uint32_t now, Record& record) {
    if (record.failures > 0 && TicksSince(record.lastFailure, now) >= kQuietMs) {
        record.failures = 0;
        record.turnSet = false;
    }
}

int32_t LoginThrottle::Turn(uint32_t address) {
    const uint32_t now = clock_.Ticks();
    std::lock_guard guard(lock_);
    Record& record = CurrentRecord(address, now);
    // Checks under way may all fail: they use up the free failures before they are known.
    const uint32_t expected = record.failures + record.pending;
    if (expected < kFreeFailures) {
        ++record.pending;
        return 0;
    }
    const uint32_t delay = std::max(DelayFor(expected + 1), kFirstDelayMs);
    // The signed difference keeps the order right when the 32-bit tick count wraps.
    const uint32_t turn = record.turnSet && int32_t(record.nextTurn - now) > 0 ? record.nextTurn : now;
    const uint32_t wait = turn - now;
    // Refusing before anything is stored leaves the queue unmoved, so a refused attempt needs no
    // closing call.
    if (wait > kMaxTurnWaitMs) return kRefused;
    record.nextTurn = turn + delay;
    record.turnSet = true;
    ++record.pending;
    return int32_t(wait);
}

uint32_t LoginThrottle::Failed(uint32_t address) {
    const uint32_t now = clock_.Ticks();
    std::lock_guard guard(lock_);
    Record& record = CurrentRecord(address, now);
    if (record.pending > 0) --record.pending;
    record.lastFailure = now;
    // The cap keeps the count from wrapping back to free attempts; the delay is at its maximum
    // well before it.
    record.failures = std::min(record.failures + 1, kFreeFailures + 32);
    return DelayFor(record.failures);
}

void LoginThrottle::Succeeded(uint32_t address) {
    std::lock_guard guard(lock_);
    const auto found = records_.find(address);
    if (found == records_.end()) return;
    // Other connections of the address may still wait for their turns.
    Record& record = found->second;
    if (record.pending > 0) --record.pending;
    record.failures = 0;
    record.turnSet = false;
    if (record.pending == 0) records_.erase(found);
}

void LoginThrottle::Abandoned(uint32_t address) {
    std::lock_guard guard(lock_);
    const auto found = records_.find(address);
    // Earlier failures stay, and so does the time already reserved in nextTurn.
    if (found != records_.end() && found->second.pending > 0) --found->second.pending;
}

void LoginThrottle::ForgetQuiet(uint32_t now) {
    std::erase_if(records_, [now](const auto& item) {
        // Records with checks under way stay, so that their closing calls still find the count.
        return item.second.pending == 0 && TicksSince(item.second.lastFailure, now) >= kQuietMs;
    });
}
