#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class AdapterTable;

// Rebuilds the adapter table off the calling thread: a gateway that does not answer its ARP request
// costs seconds. Requests made while a rebuild runs fold into one more rebuild.
class AdapterRefresher {
public:
    explicit AdapterRefresher(AdapterTable& adapters);
    ~AdapterRefresher();
    AdapterRefresher(const AdapterRefresher&) = delete;
    AdapterRefresher& operator=(const AdapterRefresher&) = delete;

    void Request();

private:
    void Run();

    AdapterTable& adapters_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool ending_ = false;
    std::thread worker_;
};
