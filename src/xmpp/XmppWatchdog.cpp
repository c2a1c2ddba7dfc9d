#include "xmpp/XmppWatchdog.h"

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
        deadline_ = Deadline(limit);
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
        changed_.wait_for(guard, deadline_.Left());
        if (armed_ && !quit_ && deadline_.Passed()) {
            armed_ = false;
            guard.unlock();
            onExpiry_();
            guard.lock();
        }
    }
}
