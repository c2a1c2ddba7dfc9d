/*
 * Counts failed logins per address under one lock and turns the count into a delay that is
 * returned, not slept here, so the lock is free again before the wait.
 */
#include "http/LoginThrottle.h"

#include <algorithm>

namespace {

// Records kept before the quiet ones are swept out, so a scan of many addresses cannot grow the table.
constexpr size_t kSweepAbove = 1024;

}  // namespace

uint32_t LoginThrottle::Failed(uint32_t address) {
    const uint32_t now = ticks_();
    std::lock_guard guard(lock_);
    if (records_.size() > kSweepAbove) ForgetQuiet(now);
    Record& record = records_[address];
    if (record.failures > 0 && TicksSince(record.lastFailure, now) >= kQuietMs) record.failures = 0;
    record.lastFailure = now;
    // The cap keeps the count from wrapping round into the free range.
    record.failures = std::min(record.failures + 1, kFreeFailures + 32);
    if (record.failures <= kFreeFailures) return 0;
    // The sixth failure gives 0 doublings, 1000 ms; the tenth 4, 16000 ms; from the eleventh on, 5
    // give 32000, cut to 30000.
    const uint32_t doublings = std::min(record.failures - kFreeFailures - 1, 5u);
    return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

void LoginThrottle::Succeeded(uint32_t address) {
    std::lock_guard guard(lock_);
    records_.erase(address);
}

void LoginThrottle::ForgetQuiet(uint32_t now) {
    std::erase_if(records_,
                  [now](const auto& item) { return TicksSince(item.second.lastFailure, now) >= kQuietMs; });
}
