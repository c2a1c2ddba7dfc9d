#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>

// Runs the calling thread's default main context until `done` answers true, at most `limitMs`
// milliseconds, and no longer once `keepGoing` (when given) turns false. True when `done` was reached.
// Whatever else is pending on the context is dispatched meanwhile.
bool IterateUntil(const std::function<bool()>& done, int limitMs, const std::atomic<bool>* keepGoing);
// Waits as IterateUntil for an asynchronous call started with `cancel`. When the wait ends first the call
// is cancelled and its end awaited (up to `limitMs` more), so its callback does not come later. Releases
// `cancel`.
void AwaitOrCancel(GCancellable* cancel, const std::function<bool()>& done, int limitMs,
                   const std::atomic<bool>* keepGoing);
