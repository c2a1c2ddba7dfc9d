#pragma once

#include <pthread.h>

#include <mutex>

// Wakes one thread out of a wait inside a library that offers no wake-up of its own: a signal whose
// handler does nothing makes the library's select() return early (EINTR), and it retries its other
// calls (the handler restarts them). Only the armed thread ever receives the signal.
class ThreadWake {
public:
    ThreadWake();
    ThreadWake(const ThreadWake&) = delete;
    ThreadWake& operator=(const ThreadWake&) = delete;

    // Called on the thread to be woken; Wake() reaches it from then on until Disarm().
    void Arm();
    // Called on that thread before it ends.
    void Disarm();
    // Any thread. A wake that comes just before the thread enters its wait is not kept: the wait still
    // needs a bound of its own.
    void Wake();

private:
    std::mutex lock_;
    bool armed_ = false;
    pthread_t thread_{};
};
