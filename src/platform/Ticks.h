#pragma once

#include <cstdint>
#include <functional>

// A millisecond counter that wraps at 2^32, like the tick counts every part compares.
// Differences are taken as unsigned 32-bit arithmetic so that they stay right across one wrap.
uint32_t TickCount();

inline uint32_t TicksSince(uint32_t start, uint32_t now) {
    return now - start;
}

// Components that measure time take one of these so that tests can drive the clock.
using TickSource = std::function<uint32_t()>;
