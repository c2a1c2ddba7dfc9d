#pragma once

#include <functional>

// Runs this thread's events until `done` holds; false when `timeoutMs` ran out first.
bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);
// Polls `done` every 20 ms without running events; false when `timeoutMs` ran out first.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);
