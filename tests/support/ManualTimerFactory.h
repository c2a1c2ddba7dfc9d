#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/Timers.h"

// Timers on a clock that only the test moves: nothing fires until Advance, which runs every action
// that falls due, earliest first (equal times in the order they were set), with Now() at its time.
class ManualTimerFactory : public TimerFactory {
public:
    void SingleShot(int ms, QObject* context, std::function<void()> action) override;
    std::unique_ptr<RepeatingTimer> Repeating(int ms, QObject* context,
                                              std::function<void()> action) override;

    void Advance(int64_t ms);
    int64_t Now() const { return now_; }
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

    int64_t now_ = 0;
    uint64_t nextOrder_ = 0;
    std::vector<Entry> entries_;
};
