#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "platform/WorkerThread.h"

namespace {

// A worker that waits on a condition variable until told to stop, as the queue-driven workers do.
class QueueWorker {
public:
    QueueWorker()
        : thread([this] {
              ++wakes;
              { std::lock_guard guard(lock); }
              wake.notify_all();
          }) {}
    void Run() {
        std::unique_lock guard(lock);
        wake.wait(guard, [this] { return thread.StopRequested(); });
        ++runsEnded;
    }

    std::mutex lock;
    std::condition_variable wake;
    std::atomic<int> wakes{0}, runsEnded{0};
    WorkerThread thread;
};

TEST(WorkerThread, StopWakesTheWorkerAndJoinsIt) {
    QueueWorker worker;
    worker.thread.Start([&] { worker.Run(); });
    EXPECT_TRUE(worker.thread.IsRunning());
    EXPECT_FALSE(worker.thread.WaitForEnd(std::chrono::milliseconds(20))) << "it waits until told";
    worker.thread.Stop();
    EXPECT_EQ(worker.runsEnded, 1);
    EXPECT_TRUE(worker.thread.HasEnded());
    EXPECT_EQ(worker.wakes, 1);
    worker.thread.Stop();  // again: nothing left to wake or join
    EXPECT_EQ(worker.wakes, 1);
}

TEST(WorkerThread, RequestStopReturnsAtOnceAndTheEndCanBeAwaited) {
    QueueWorker worker;
    worker.thread.Start([&] { worker.Run(); });
    worker.thread.RequestStop();
    EXPECT_TRUE(worker.thread.StopRequested());
    EXPECT_TRUE(worker.thread.WaitForEnd(std::chrono::seconds(5)));
    EXPECT_EQ(worker.runsEnded, 1);
}

TEST(WorkerThread, NeverStartedStopsWithoutWaking) {
    std::atomic<int> wakes{0};
    {
        WorkerThread thread([&] { ++wakes; });
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_TRUE(thread.WaitForEnd(std::chrono::milliseconds(0)));
        thread.Stop();
    }  // and the destructor stops it again
    EXPECT_EQ(wakes, 0);
}

TEST(WorkerThread, StartsAgainAfterAStop) {
    QueueWorker worker;
    for (int run = 1; run <= 2; ++run) {
        worker.thread.Start([&] { worker.Run(); });
        EXPECT_FALSE(worker.thread.StopRequested()) << run;
        worker.thread.Stop();
        EXPECT_EQ(worker.runsEnded, run);
    }
}

// The end report runs on the worker's thread once the worker counts as ended, so whoever it tells
// sees HasEnded() already.
TEST(WorkerThread, TheEndReportSeesTheWorkerEnded) {
    std::atomic<bool> endedWhenReported{false};
    WorkerThread* self = nullptr;
    WorkerThread thread({}, [&] { endedWhenReported = self->HasEnded(); });
    self = &thread;
    thread.Start([] {});
    thread.Stop();
    EXPECT_TRUE(endedWhenReported);
}

TEST(WorkerThread, AFailedStartLeavesItEnded) {
    WorkerThread thread;
    const WorkerThread::Starter failing = [](WorkerThread::Action) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    EXPECT_THROW(thread.Start([] {}, failing), std::system_error);
    EXPECT_FALSE(thread.IsRunning());
    thread.Stop();
}

}  // namespace
