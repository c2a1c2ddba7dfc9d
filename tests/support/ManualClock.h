#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/Clock.h"

// A clock that only the test moves: nothing fires until Advance, which runs every action that falls
// due, earliest first (equal times in the order they were set), with the clock at its time. Ticks and
// Now may be read from any thread (a worker under test); timers are set and run on the test's thread.
class ManualClock : public Clock {
public:
    // The tick count and the wall time (seconds) the clock shows before it is moved.
    explicit ManualClock(uint32_t startTicks = 0, std::time_t startSeconds = 1700000000)
        : startTicks_(startTicks), startSeconds_(startSeconds) {}

    uint32_t Ticks() const override { return uint32_t(startTicks_ + uint64_t(elapsed_.load())); }
    std::time_t Now() const override { return startSeconds_ + std::time_t(elapsed_.load() / 1000); }
    void SingleShot(int ms, QObject* context, std::function<void()> action) override;
    std::unique_ptr<RepeatingTimer> Repeating(int ms, QObject* context,
                                              std::function<void()> action) override;

    void Advance(int64_t ms);
    // Milliseconds the clock was moved since it was made.
    int64_t Elapsed() const { return elapsed_.load(); }
    // Actions still waiting (stopped timers and those of destroyed contexts not counted).
    int Pending() const;

private:
    struct Entry {
        int64_t due = 0;
        uint64_t order = 0;
        int64_t period = 0;  // 0: once
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> action;
        std::shared_ptr<bool> active;  // shared with the RepeatingTimer handle
    };
    void Add(int64_t ms, int64_t period, QObject* context, std::function<void()> action,
             std::shared_ptr<bool> active);
    static bool Live(const Entry& entry);

    const uint32_t startTicks_;
    const std::time_t startSeconds_;
    std::atomic<int64_t> elapsed_{0};
    uint64_t nextOrder_ = 0;
    std::vector<Entry> entries_;
};
