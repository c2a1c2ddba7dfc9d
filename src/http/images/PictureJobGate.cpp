#include "http/images/PictureJobGate.h"

#include <algorithm>
#include <thread>

#include "http/PictureAbort.h"

PictureJobGate::PictureJobGate(size_t places) : free_(places) {}

bool PictureJobGate::Enter(PictureAbort& abort) {
    // The abort wakes this wait; the action takes the lock so that it cannot slip in between the check
    // and the wait.
    abort.SetStopAction([this] {
        std::lock_guard guard(lock_);
        freed_.notify_all();
    });
    bool entered = false;
    {
        std::unique_lock guard(lock_);
        freed_.wait(guard, [&] { return free_ > 0 || abort.IsAborted(); });
        if (!abort.IsAborted()) {
            --free_;
            entered = true;
        }
    }
    abort.ClearStopAction();
    return entered;
}

void PictureJobGate::Leave() {
    {
        std::lock_guard guard(lock_);
        ++free_;
    }
    freed_.notify_all();  // a waiter woken by its abort would not pass a single wake-up on
}

size_t PictureJobGate::FreePlaces() const {
    std::lock_guard guard(lock_);
    return free_;
}

PictureJobGate& ProcessPictureJobGate() {
    static PictureJobGate gate(std::max(1u, std::thread::hardware_concurrency()));
    return gate;
}
