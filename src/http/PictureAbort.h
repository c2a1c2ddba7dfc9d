#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// Lets another thread stop the picture a connection is making. Set once by the connection's abort and
// never cleared; the picture code puts in what stopping means while it works (waking a wait, killing an
// evaluation of the imaging library).
class PictureAbort {
public:
    PictureAbort() = default;
    PictureAbort(const PictureAbort&) = delete;
    PictureAbort& operator=(const PictureAbort&) = delete;

    // From any thread: marks the abort and runs the current stop action, if any, on this thread.
    void Abort();
    bool IsAborted() const { return aborted_; }
    // Puts in the action an abort runs (replacing the previous one); runs it at once, on this thread, when
    // the abort has come already. The action must be cheap and must not call back into this object.
    void SetStopAction(std::function<void()> action);
    // Takes the action out again; once this returns the action is not running and never runs again.
    void ClearStopAction();

private:
    std::atomic<bool> aborted_{false};
    std::mutex lock_;  // held while the action is replaced or run
    std::function<void()> stop_;
};
