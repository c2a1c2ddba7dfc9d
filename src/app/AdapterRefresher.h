#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/WorkerThread.h"

class AdapterTable;

// Rebuilds the adapter table off the calling thread: a gateway that does not answer its ARP request
// costs seconds. Requests made while a rebuild runs fold into one more rebuild.
class AdapterRefresher {
public:
    explicit AdapterRefresher(AdapterTable& adapters);
    // Stops the worker; a rebuild under way ends first.
    ~AdapterRefresher() = default;
    AdapterRefresher(const AdapterRefresher&) = delete;
    AdapterRefresher& operator=(const AdapterRefresher&) = delete;

    void Request();

private:
    void Run();

    AdapterTable& adapters_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool pending_ = false;
    WorkerThread worker_;  // last: the worker ends before the members it uses go
};
