#pragma once

#include <atomic>
#include <functional>

// Runs the calling thread's default main context until `done` answers true, at most `limitMs`
// milliseconds, and no longer once `keepGoing` (when given) turns false. True when `done` was reached.
// Whatever else is pending on the context is dispatched meanwhile.
bool IterateUntil(const std::function<bool()>& done, int limitMs, const std::atomic<bool>* keepGoing);
