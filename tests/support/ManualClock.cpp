#include "ManualClock.h"

#include <algorithm>

namespace {

class ManualRepeatingTimer : public RepeatingTimer {
public:
    explicit ManualRepeatingTimer(std::shared_ptr<bool> active) : active_(std::move(active)) {}
    ~ManualRepeatingTimer() override { Stop(); }
    void Stop() override { *active_ = false; }
    bool IsActive() const override { return *active_; }

private:
    std::shared_ptr<bool> active_;
};

}  // namespace

void ManualClock::Add(int64_t ms, int64_t period, QObject* context, std::function<void()> action,
                      std::shared_ptr<bool> active) {
    Entry entry;
    entry.due = elapsed_.load() + std::max<int64_t>(ms, 0);
    entry.order = nextOrder_++;
    entry.period = period;
    entry.context = context;
    entry.hasContext = context != nullptr;
    entry.action = std::move(action);
    entry.active = std::move(active);
    entries_.push_back(std::move(entry));
}

void ManualClock::SingleShot(int ms, QObject* context, std::function<void()> action) {
    Add(ms, 0, context, std::move(action), std::make_shared<bool>(true));
}

std::unique_ptr<RepeatingTimer> ManualClock::Repeating(int ms, QObject* context,
                                                       std::function<void()> action) {
    auto active = std::make_shared<bool>(true);
    // A period of 0 would fire without end within one Advance; one millisecond is the shortest.
    Add(ms, std::max(ms, 1), context, std::move(action), active);
    return std::make_unique<ManualRepeatingTimer>(active);
}

bool ManualClock::Live(const Entry& entry) {
    return *entry.active && (!entry.hasContext || entry.context);
}

int ManualClock::Pending() const {
    return int(std::count_if(entries_.begin(), entries_.end(), Live));
}

void ManualClock::Advance(int64_t ms) {
    const int64_t target = elapsed_.load() + std::max<int64_t>(ms, 0);
    for (;;) {
        std::erase_if(entries_, [](const Entry& entry) { return !Live(entry); });
        const auto next =
            std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
        if (next == entries_.end() || next->due > target) break;
        elapsed_ = next->due;
        // Copied out first: the action may set new timers, which moves the entries.
        std::function<void()> action = next->action;
        if (next->period > 0) {
            next->due += next->period;
            next->order = nextOrder_++;
        } else {
            entries_.erase(next);
        }
        action();
    }
    elapsed_ = target;
}
