#pragma once

#include "common/Timers.h"

// The running program's timers: QTimer on the event loop of the context's thread.
class QtTimerFactory : public TimerFactory {
public:
    void SingleShot(int ms, QObject* context, std::function<void()> action) override;
    std::unique_ptr<RepeatingTimer> Repeating(int ms, QObject* context,
                                              std::function<void()> action) override;
};
