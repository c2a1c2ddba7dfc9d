#include "xmpp/XmppWatchdog.h"

XmppWatchdog::XmppWatchdog(std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), thread_([this] {
          // Under the lock: the worker cannot be between its look at the stop flag and its wait.
          std::lock_guard guard(lock_);
          changed_.notify_all();
      }) {
    thread_.Start([this] { Run(); });
}

XmppWatchdog::~XmppWatchdog() {
    thread_.Stop();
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
    while (!thread_.StopRequested()) {
        if (!armed_) {
            changed_.wait(guard);
            continue;
        }
        changed_.wait_for(guard, deadline_.Left());
        if (armed_ && !thread_.StopRequested() && deadline_.Passed()) {
            armed_ = false;
            guard.unlock();
            onExpiry_();
            guard.lock();
        }
    }
}
