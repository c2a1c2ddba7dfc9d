/*
 * Lets code wait for an asynchronous GLib call by running the thread's main context itself, with a
 * time limit and a stop flag checked between dispatches.
 */
#include "reach/GlibWait.h"

#include <glib.h>

#include <chrono>

#include "platform/SystemClock.h"

namespace {

constexpr unsigned kWakeMs = 50;  // how often the wait looks at the clock and at keepGoing

gboolean Wake(gpointer) {
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool IterateUntil(const std::function<bool()>& done, int limitMs, const std::atomic<bool>* keepGoing) {
    GMainContext* context = g_main_context_get_thread_default();
    if (!context) context = g_main_context_default();
    GSource* wake = g_timeout_source_new(kWakeMs);
    g_source_set_callback(wake, Wake, nullptr, nullptr);
    g_source_attach(wake, context);
    const Deadline end{std::chrono::milliseconds(limitMs)};
    // Each iteration blocks until something is dispatched; the timer makes that happen about every
    // 50 ms, so a silent context cannot hide the deadline or a cleared flag.
    while (!done() && !end.Passed() && (!keepGoing || keepGoing->load()))
        g_main_context_iteration(context, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
    return done();
}

void AwaitOrCancel(GCancellable* cancel, const std::function<bool()>& done, int limitMs,
                   const std::atomic<bool>* keepGoing) {
    if (!IterateUntil(done, limitMs, keepGoing)) {
        g_cancellable_cancel(cancel);
        // The flag is left out here: already false, it would end this wait before the cancelled
        // call's callback could run. Both waits together may take twice limitMs.
        IterateUntil(done, limitMs, nullptr);
    }
    g_object_unref(cancel);
}
