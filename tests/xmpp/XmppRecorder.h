/*
 * Stores the states and presences that an XmppThread reports, so that a test can wait for one or
 * read them all. Attach registers the static Hook with this object as its user pointer. Hook then
 * appends under lock_ and wakes the waiting test, which reads under the same lock. The recorder
 * must outlive the worker's reporting.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "xmpp/XmppStatus.h"
#include "xmpp/XmppThread.h"

// Collects what a worker reports through its hook (on the worker's thread) for a test to wait on.
class XmppRecorder {
public:
    // The kind decides what payload is: a state number, or a pointer to an XmppStatus, which is
    // copied here so that no pointer is kept.
    static int Hook(int kind, intptr_t payload, void* user) {
        auto* self = static_cast<XmppRecorder*>(user);
        std::lock_guard guard(self->lock_);
        if (kind == XMPP_NOTIFY_STATE) self->states_.push_back(static_cast<int>(payload));
        if (kind == XMPP_NOTIFY_PRESENCE)
            self->presences_.push_back(*reinterpret_cast<const XmppStatus*>(payload));
        self->changed_.notify_all();
        return 0;
    }

    void Attach(XmppThread& worker) { worker.SetNotify(&XmppRecorder::Hook, this); }

    // Looks at the latest state only, so one that has already been followed by another does not
    // count.
    bool WaitForState(int state, int timeoutMs) {
        return WaitFor([&] { return !states_.empty() && states_.back() == state; }, timeoutMs);
    }
    // Searches everything recorded so far, so earlier reports count too. The match runs with lock_
    // held and must not call back into the recorder.
    bool WaitForPresence(const std::function<bool(const XmppStatus&)>& match, int timeoutMs) {
        return WaitFor(
            [&] {
                for (const XmppStatus& status : presences_)
                    if (match(status)) return true;
                return false;
            },
            timeoutMs);
    }
    std::vector<int> States() {
        std::lock_guard guard(lock_);
        return states_;
    }
    std::vector<XmppStatus> Presences() {
        std::lock_guard guard(lock_);
        return presences_;
    }

private:
    bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<int> states_;
    std::vector<XmppStatus> presences_;
};
