#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <memory>

#include "ManualClock.h"
#include "Waiting.h"
#include "common/ProgramClock.h"
#include "platform/SystemClock.h"

namespace {

TEST(ManualClock, AdvanceFiresWhatIsDueInTimeOrderAtItsTime) {
    ManualClock timers;
    QObject context;
    QStringList fired;
    auto record = [&](const char* name) {
        return [&, name] { fired << QStringLiteral("%1@%2").arg(name).arg(timers.Elapsed()); };
    };
    timers.SingleShot(300, &context, record("late"));
    timers.SingleShot(100, &context, record("early"));
    timers.SingleShot(100, &context, record("early-second"));
    const std::unique_ptr<RepeatingTimer> tick = timers.Repeating(150, &context, record("tick"));

    timers.Advance(99);
    EXPECT_TRUE(fired.isEmpty());
    timers.Advance(201);
    EXPECT_EQ(fired, (QStringList{"early@100", "early-second@100", "tick@150", "late@300", "tick@300"}));

    tick->Stop();
    EXPECT_FALSE(tick->IsActive());
    timers.Advance(1000);
    EXPECT_EQ(fired.size(), 5);
    EXPECT_EQ(timers.Elapsed(), 1300);
}

TEST(ManualClock, ActionsOfADestroyedContextNeverRunAndNewTimersFromActionsFireInTheSameAdvance) {
    ManualClock timers;
    QObject keeper;
    auto gone = std::make_unique<QObject>();
    int goneRuns = 0, chained = 0;
    timers.SingleShot(10, gone.get(), [&] { ++goneRuns; });
    timers.SingleShot(10, &keeper, [&] { timers.SingleShot(10, &keeper, [&] { ++chained; }); });
    gone.reset();
    EXPECT_EQ(timers.Pending(), 1);
    timers.Advance(20);
    EXPECT_EQ(goneRuns, 0);
    EXPECT_EQ(chained, 1);
}

// The tick count and the wall time move with the clock, across the tick count's wrap.
TEST(ManualClock, TicksAndWallTimeMoveWithAdvance) {
    ManualClock clock(0xFFFFFF00u, 1000);
    clock.Advance(0x100 + 1500);
    EXPECT_EQ(clock.Ticks(), 1500u);
    EXPECT_EQ(TicksSince(0xFFFFFF00u, clock.Ticks()), 0x100u + 1500u);
    EXPECT_EQ(clock.Now(), 1001);
}

TEST(ProgramClock, ReadsTheSystemsClocks) {
    ProgramClock clock;
    EXPECT_LE(TicksSince(TickCount(), clock.Ticks()), 1000u);
    EXPECT_LE(std::abs(clock.Now() - WallClockSeconds()), 1);
    const Deadline soon(std::chrono::milliseconds(30));
    EXPECT_FALSE(soon.Passed());
    EXPECT_LE(soon.Left().count(), 30);
    EXPECT_TRUE(ProcessEventsUntil([&] { return soon.Passed(); }));
    EXPECT_EQ(soon.Left().count(), 0);
}

// The real timers, on the real clock: short waits, so cheap enough to run always.
TEST(ProgramClock, SingleShotWaitsAndRepeatingRunsUntilStopped) {
    ProgramClock timers;
    QObject context;
    QElapsedTimer clock;
    clock.start();
    qint64 firedAfter = -1;
    timers.SingleShot(50, &context, [&] { firedAfter = clock.elapsed(); });
    int ticks = 0;
    std::unique_ptr<RepeatingTimer> tick = timers.Repeating(10, &context, [&] { ++ticks; });
    EXPECT_TRUE(tick->IsActive());

    ASSERT_TRUE(ProcessEventsUntil([&] { return firedAfter >= 0 && ticks >= 3; }));
    EXPECT_GE(firedAfter, 45);
    tick->Stop();
    EXPECT_FALSE(tick->IsActive());
    const int stoppedAt = ticks;
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(ticks, stoppedAt);
}

TEST(ProgramClock, NothingRunsOnceTheContextIsGone) {
    ProgramClock timers;
    auto context = std::make_unique<QObject>();
    int runs = 0;
    timers.SingleShot(10, context.get(), [&] { ++runs; });
    const std::unique_ptr<RepeatingTimer> tick = timers.Repeating(10, context.get(), [&] { ++runs; });
    context.reset();
    ProcessEventsUntil([] { return false; }, 60);
    EXPECT_EQ(runs, 0);
}

}  // namespace
