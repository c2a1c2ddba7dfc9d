#include "platform/SystemClock.h"

#include <time.h>

#include <algorithm>

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

std::time_t WallClockSeconds() {
    return std::time(nullptr);
}

timespec WallClockTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

Deadline::Deadline(std::chrono::milliseconds fromNow) : end_(std::chrono::steady_clock::now() + fromNow) {}

bool Deadline::Passed() const {
    return std::chrono::steady_clock::now() >= end_;
}

std::chrono::milliseconds Deadline::Left() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}
