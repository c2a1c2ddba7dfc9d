#include "app/ReportBatches.h"

void ReportBatches::Push(const RequestReport& report) {
    bool first;
    {
        std::lock_guard guard(lock_);
        first = waiting_.empty();
        waiting_.push_back(report);
    }
    // One delivery is already on its way for a batch that was not empty.
    if (first)
        QMetaObject::invokeMethod(
            context_, [this] { Deliver(); }, Qt::QueuedConnection);
}

void ReportBatches::Deliver() {
    std::vector<RequestReport> batch;
    {
        std::lock_guard guard(lock_);
        batch.swap(waiting_);
    }
    for (const RequestReport& report : batch) receive_(report);
}
