#include "common/DefaultPort.h"

#include <mutex>
#include <random>

#include "platform/SystemClock.h"

uint16_t RandomDefaultPort() {
    static std::mutex lock;
    static std::minstd_rand generator(TickCount());
    std::lock_guard guard(lock);
    const uint32_t r = std::uniform_int_distribution<uint32_t>(0, 32767)(generator);
    // The largest draw, 32767, gives offset 1476 and so port 39680.
    return uint16_t(kFirstDefaultPort + r * 1477u / 32768u);
}
