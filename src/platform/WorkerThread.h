#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One worker thread and the one way it ends. The owner says at construction how to wake the worker from
// whatever it waits in (an eventfd write, a GLib context wake-up, a condition variable, a socket shutdown);
// the worker's loop ends when it sees StopRequested(). No thread is ever detached: Stop() joins it, and
// the destructor stops it.
class WorkerThread {
public:
    using Action = std::function<void()>;
    // Starts a thread running the function; throws std::system_error when none can be made.
    using Starter = std::function<std::thread(Action)>;

    // `wake` ends the worker's wait; it is called by RequestStop on the stopping thread and must not
    // block. `ended` runs on the worker's thread once it counts as ended (HasEnded() is true there).
    explicit WorkerThread(Action wake = {}, Action ended = {});
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `run` on a new thread, made by `starter` when one is given; a previous run is stopped and joined
    // first. Throws std::system_error when no thread can be made (the worker then counts as ended).
    void Start(Action run, const Starter& starter = {});
    // Sets the stop flag and wakes the worker; returns at once. Any thread.
    void RequestStop();
    // RequestStop, then waits for the worker to end and joins it. Idempotent; harmless when never
    // started. Not from the worker itself.
    void Stop();

    // Read by the worker's loop.
    bool StopRequested() const { return stopRequested_.load(); }
    // True from Start until the run has returned.
    bool IsRunning() const;
    bool HasEnded() const { return !IsRunning(); }
    // Waits up to `limit` for the run to return; true when it has (or none was started).
    bool WaitForEnd(std::chrono::milliseconds limit) const;

private:
    void MarkEnded();

    Action wake_;
    Action ended_;
    std::atomic<bool> stopRequested_{false};
    mutable std::mutex endLock_;
    mutable std::condition_variable endSignal_;
    bool running_ = false;
    std::thread thread_;
};
