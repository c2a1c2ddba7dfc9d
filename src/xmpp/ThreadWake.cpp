/*
 * Interrupts a blocked thread with a signal, sent only between that thread's Arm() and Disarm(),
 * which share one lock with Wake().
 */
#include "xmpp/ThreadWake.h"

#include <signal.h>

namespace {

void Ignore(int) {}

int WakeSignal() {
    return SIGRTMIN + 3;
}

}  // namespace

ThreadWake::ThreadWake() {
    static std::once_flag installed;
    // Signal handlers belong to the whole process, so one installation serves all instances.
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = Ignore;
        action.sa_flags = SA_RESTART;  // select() returns early whatever the flag; the rest goes on
        sigemptyset(&action.sa_mask);
        sigaction(WakeSignal(), &action, nullptr);
    });
}

void ThreadWake::Arm() {
    std::lock_guard guard(lock_);
    thread_ = pthread_self();
    armed_ = true;
}

void ThreadWake::Disarm() {
    std::lock_guard guard(lock_);
    armed_ = false;
}

void ThreadWake::Wake() {
    // Held while sending, so Disarm() cannot return, and the thread cannot end, with a signal half
    // sent.
    std::lock_guard guard(lock_);
    if (armed_) pthread_kill(thread_, WakeSignal());
}
