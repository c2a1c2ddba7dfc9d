#include "common/ProgramClock.h"

#include <QTimer>

#include "platform/SystemClock.h"

namespace {

class QtRepeatingTimer : public RepeatingTimer {
public:
    QtRepeatingTimer(int ms, QObject* context, std::function<void()> action) {
        // Connected through the context, so the action never runs once the context is gone.
        QObject::connect(&timer_, &QTimer::timeout, context, std::move(action));
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(ms);
    }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace

uint32_t ProgramClock::Ticks() const {
    return TickCount();
}

std::time_t ProgramClock::Now() const {
    return WallClockSeconds();
}

// Precise timers: Qt's default coarse ones may fire up to 5 % early, and a wait such as the three seconds
// after a resume is a lower bound.
void ProgramClock::SingleShot(int ms, QObject* context, std::function<void()> action) {
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(action));
}

std::unique_ptr<RepeatingTimer> ProgramClock::Repeating(int ms, QObject* context,
                                                        std::function<void()> action) {
    return std::make_unique<QtRepeatingTimer>(ms, context, std::move(action));
}
