/*
 * Reads the monotonic clock, which wall-clock changes do not move; the final cast wraps the count
 * after about 49.7 days.
 */
#include "platform/Ticks.h"

#include <time.h>

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}
