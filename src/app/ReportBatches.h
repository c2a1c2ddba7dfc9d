#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <vector>

#include "http/RequestReport.h"

// Carries the reports of finished requests from the connection threads to one QObject's thread. Small
// requests finish many thousand times a second: a report that finds others still waiting rides along
// with them, so the receiving thread wakes once per batch instead of once per request. Reports arrive
// in the order they were pushed.
class ReportBatches {
public:
    using Receiver = std::function<void(const RequestReport&)>;

    // `receive` runs on `context`'s thread, once per report; nothing runs after `context` is gone.
    ReportBatches(QObject* context, Receiver receive) : context_(context), receive_(std::move(receive)) {}

    // Any thread.
    void Push(const RequestReport& report);

private:
    void Deliver();

    QObject* context_;
    Receiver receive_;
    std::mutex lock_;
    std::vector<RequestReport> waiting_;
};
