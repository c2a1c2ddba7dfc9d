#include "common/QtTimerFactory.h"

#include <QTimer>

namespace {

class QtRepeatingTimer : public RepeatingTimer {
public:
    QtRepeatingTimer(int ms, QObject* context, std::function<void()> action) {
        // Connected through the context, so the action never runs once the context is gone.
        QObject::connect(&timer_, &QTimer::timeout, context, std::move(action));
        timer_.start(ms);
    }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace

void QtTimerFactory::SingleShot(int ms, QObject* context, std::function<void()> action) {
    QTimer::singleShot(ms, context, std::move(action));
}

std::unique_ptr<RepeatingTimer> QtTimerFactory::Repeating(int ms, QObject* context,
                                                          std::function<void()> action) {
    return std::make_unique<QtRepeatingTimer>(ms, context, std::move(action));
}
