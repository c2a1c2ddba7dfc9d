/*
 * Keeps a worker's states and presences in order of arrival behind one lock. Each report wakes a
 * waiting test, which then checks its condition against everything kept, so reports that came
 * before the wait began still count.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "xmpp/XmppStatus.h"
#include "xmpp/XmppThread.h"

// Collects what a worker reports (on the worker's thread) for a test to wait on.
class XmppRecorder : public XmppReports {
public:
    void OnState(XmppState state) override {
        std::lock_guard guard(lock_);
        states_.push_back(state);
        changed_.notify_all();
    }
    void OnPresence(const XmppStatus& status) override {
        std::lock_guard guard(lock_);
        presences_.push_back(status);
        changed_.notify_all();
    }

    void Attach(XmppThread& worker) { worker.SetReports(this); }

    // Looks at the latest state only: waiting for Opening after Open has arrived runs into the
    // time limit.
    bool WaitForState(XmppState state, int timeoutMs) {
        return WaitFor([&] { return !states_.empty() && states_.back() == state; }, timeoutMs);
    }
    // match runs with the lock held, so it must not call back into the recorder.
    bool WaitForPresence(const std::function<bool(const XmppStatus&)>& match, int timeoutMs) {
        return WaitFor(
            [&] {
                for (const XmppStatus& status : presences_)
                    if (match(status)) return true;
                return false;
            },
            timeoutMs);
    }
    std::vector<XmppState> States() {
        std::lock_guard guard(lock_);
        return states_;
    }
    std::vector<XmppStatus> Presences() {
        std::lock_guard guard(lock_);
        return presences_;
    }

private:
    // Returns the condition's last result, so one met right at the time limit still counts as
    // success.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<XmppState> states_;
    std::vector<XmppStatus> presences_;
};
