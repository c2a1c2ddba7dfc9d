#pragma once

#include "common/Clock.h"

// The running program's clock: the system's clocks, and QTimer on the event loop of the context's thread.
class ProgramClock : public Clock {
public:
    uint32_t Ticks() const override;
    std::time_t Now() const override;
    void SingleShot(int ms, QObject* context, std::function<void()> action) override;
    std::unique_ptr<RepeatingTimer> Repeating(int ms, QObject* context,
                                              std::function<void()> action) override;
};
