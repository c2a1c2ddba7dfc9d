#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/SystemClock.h"
#include "platform/WorkerThread.h"

// Runs an action on a thread of its own when a deadline passes without being disarmed. The XMPP
// library sets no limit on a TLS handshake or a login, so a silent server would hold a worker forever.
class XmppWatchdog {
public:
    explicit XmppWatchdog(std::function<void()> onExpiry);
    ~XmppWatchdog();
    XmppWatchdog(const XmppWatchdog&) = delete;
    XmppWatchdog& operator=(const XmppWatchdog&) = delete;

    // (Re)starts the countdown.
    void Arm(std::chrono::milliseconds limit);
    void Disarm();

private:
    void Run();

    std::function<void()> onExpiry_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool armed_ = false;
    Deadline deadline_{std::chrono::milliseconds(0)};
    WorkerThread thread_;  // last: it ends before the members it uses go
};
