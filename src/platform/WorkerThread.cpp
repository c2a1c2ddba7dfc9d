/*
 * Runs one function at a time on a thread and tracks its end. The running flag is set before the
 * thread exists and cleared after the function returns, under a mutex whose condition variable
 * serves timed waits. Stopping sets an atomic flag, wakes the worker and joins.
 */
#include "platform/WorkerThread.h"

WorkerThread::WorkerThread(Action wake, Action ended) : wake_(std::move(wake)), ended_(std::move(ended)) {}

WorkerThread::~WorkerThread() {
    Stop();
}

void WorkerThread::Start(Action run, const Starter& starter) {
    Stop();
    stopRequested_ = false;
    {
        // Set before the thread is made; otherwise a very short run could mark itself ended first
        // and then be recorded as running.
        std::lock_guard guard(endLock_);
        running_ = true;
    }
    Action body = [this, run = std::move(run)] {
        run();
        MarkEnded();
        if (ended_) ended_();
    };
    try {
        thread_ = starter ? starter(std::move(body)) : std::thread(std::move(body));
    } catch (...) {
        MarkEnded();
        throw;
    }
}

void WorkerThread::RequestStop() {
    stopRequested_ = true;
    if (wake_ && IsRunning()) wake_();
}

void WorkerThread::Stop() {
    RequestStop();
    if (thread_.joinable()) thread_.join();
}

bool WorkerThread::IsRunning() const {
    std::lock_guard guard(endLock_);
    return running_;
}

bool WorkerThread::WaitForEnd(std::chrono::milliseconds limit) const {
    std::unique_lock lock(endLock_);
    return endSignal_.wait_for(lock, limit, [this] { return !running_; });
}

void WorkerThread::MarkEnded() {
    {
        std::lock_guard guard(endLock_);
        running_ = false;
    }
    endSignal_.notify_all();
}
