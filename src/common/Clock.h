#pragma once

#include <QObject>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "platform/SystemClock.h"  // TicksSince

// A repeating timer made by a Clock; it fires until stopped or destroyed. Made, stopped and destroyed on
// the thread of its context.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// Where components read the time and get their waits and periodic duties, so that tests can run them on
// a clock they move themselves. The program has one (ProgramClock); it is handed to every part that
// waits or measures. Actions run on the thread of `context` and never after `context` is gone.
class Clock {
public:
    virtual ~Clock() = default;
    // The millisecond tick count (wraps at 2^32; compare with TicksSince). Any thread.
    virtual uint32_t Ticks() const = 0;
    // Seconds since 1970 (UTC). Any thread.
    virtual std::time_t Now() const = 0;
    // Runs `action` once, `ms` milliseconds from now.
    virtual void SingleShot(int ms, QObject* context, std::function<void()> action) = 0;
    // Runs `action` every `ms` milliseconds, the first time `ms` from now.
    virtual std::unique_ptr<RepeatingTimer> Repeating(int ms, QObject* context,
                                                      std::function<void()> action) = 0;
};
