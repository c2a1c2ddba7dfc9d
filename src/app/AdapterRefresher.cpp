/*
 * A single worker thread sleeps until Request sets pending_, then rebuilds the table; the
 * destructor sets ending_ and joins, which waits out a rebuild in progress.
 */
#include "app/AdapterRefresher.h"

#include "discovery/AdapterTable.h"

AdapterRefresher::AdapterRefresher(AdapterTable& adapters)
    : adapters_(adapters), worker_([this] { Run(); }) {}

AdapterRefresher::~AdapterRefresher() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    worker_.join();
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
        wake_.wait(hold, [this] { return pending_ || ending_; });
        if (ending_) return;
        // Cleared before the unlocked rebuild, so a Request made meanwhile sets it again and is
        // not lost.
        pending_ = false;
        hold.unlock();
        adapters_.RefreshAdapterTable();
        hold.lock();
    }
}
