/*
 * Runs table rebuilds on one worker thread, which sleeps until the flag set by Request, or a stop,
 * wakes it. The lock guards the flag, not the rebuild.
 */
#include "app/AdapterRefresher.h"

#include "discovery/AdapterTable.h"

AdapterRefresher::AdapterRefresher(AdapterTable& adapters)
    : adapters_(adapters), worker_([this] {
          // Taking the lock orders the stop flag before the worker's next look at it.
          { std::lock_guard<std::mutex> hold(lock_); }
          wake_.notify_all();
      }) {
    worker_.Start([this] { Run(); });
}

void AdapterRefresher::Request() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        pending_ = true;
    }
    wake_.notify_all();
}

void AdapterRefresher::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return pending_ || worker_.StopRequested(); });
        if (worker_.StopRequested()) return;
        // Cleared before the rebuild, so a request arriving during it sets the flag again and gets
        // another pass.
        pending_ = false;
        hold.unlock();
        adapters_.RefreshAdapterTable();
        hold.lock();
    }
}
