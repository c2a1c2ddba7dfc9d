#pragma once

#include <deque>
#include <functional>

// Work that arrives while the UPnP worker may be inside a router action (search events, the router's
// own events) and waits for the worker's next duty.
class DutyQueue {
public:
    void Post(std::function<void()> work) { queue_.push_back(std::move(work)); }
    // Runs what was posted, also what the work posts meanwhile.
    void RunAll() {
        while (!queue_.empty()) {
            const std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            work();
        }
    }
    void Clear() { queue_.clear(); }

private:
    std::deque<std::function<void()>> queue_;
};
