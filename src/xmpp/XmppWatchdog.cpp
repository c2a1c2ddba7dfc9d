/*
 * Keeps one thread that sleeps until it is armed, then until the deadline; Arm, Disarm and the
 * destructor change the shared fields under the lock and wake it to look again.
 */
#include "xmpp/XmppWatchdog.h"

// thread_ is the last member, so the fields Run uses exist before it starts.
XmppWatchdog::XmppWatchdog(std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), thread_([this] { Run(); }) {}

XmppWatchdog::~XmppWatchdog() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void XmppWatchdog::Arm(std::chrono::milliseconds limit) {
    {
        std::lock_guard guard(lock_);
        armed_ = true;
        deadline_ = std::chrono::steady_clock::now() + limit;
    }
    changed_.notify_all();
}

void XmppWatchdog::Disarm() {
    {
        std::lock_guard guard(lock_);
        armed_ = false;
    }
    changed_.notify_all();
}

void XmppWatchdog::Run() {
    std::unique_lock guard(lock_);
    while (!quit_) {
        if (!armed_) {
            changed_.wait(guard);
            continue;
        }
        // The clock is read again because a new Arm may have moved deadline_ just as the old wait
        // timed out.
        if (changed_.wait_until(guard, deadline_) == std::cv_status::timeout && armed_ && !quit_ &&
            std::chrono::steady_clock::now() >= deadline_) {
            // Cleared before the action, so that it runs once for each Arm and an Arm made
            // meanwhile is kept. A Disarm from here on comes too late to stop it.
            armed_ = false;
            guard.unlock();
            onExpiry_();
            guard.lock();
        }
    }
}
