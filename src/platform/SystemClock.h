#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

// The system's clocks, read here and nowhere else. Parts that wait or measure take a `Clock`
// (common/Clock.h) instead, so that tests can move time; what is left here are the readings no test
// needs to move: the log's stamps, the Date of an answer, and deadlines of blocking calls.

// A millisecond counter that wraps at 2^32, like the tick counts every part compares.
// Differences are taken as unsigned 32-bit arithmetic so that they stay right across one wrap.
uint32_t TickCount();

inline uint32_t TicksSince(uint32_t start, uint32_t now) {
    return now - start;
}

// Seconds since 1970 (UTC), and the same to the nanosecond.
std::time_t WallClockSeconds();
timespec WallClockTime();

// A point a given time from now on the monotonic clock: the limit of a blocking wait.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds fromNow);
    bool Passed() const;
    // What is left, never less than zero.
    std::chrono::milliseconds Left() const;

private:
    std::chrono::steady_clock::time_point end_;
};
