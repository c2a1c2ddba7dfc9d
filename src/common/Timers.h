#pragma once

#include <QObject>
#include <functional>
#include <memory>

// A repeating timer made by a TimerFactory; it fires until stopped or destroyed. Made, stopped and
// destroyed on the thread of its context.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// Where components get their waits and periodic duties, so that tests can run them on a clock
// they advance themselves. Actions run on the thread of `context` and never after `context` is gone.
class TimerFactory {
public:
    virtual ~TimerFactory() = default;
    // Runs `action` once, `ms` milliseconds from now.
    virtual void SingleShot(int ms, QObject* context, std::function<void()> action) = 0;
    // Runs `action` every `ms` milliseconds, the first time `ms` from now.
    virtual std::unique_ptr<RepeatingTimer> Repeating(int ms, QObject* context,
                                                      std::function<void()> action) = 0;
};
