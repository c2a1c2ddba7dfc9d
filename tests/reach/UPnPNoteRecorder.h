#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "UPnPNote.h"
#include "reach/UPnPReports.h"

// Collects the UPnP worker's reports, from any thread, and lets a test wait for one.
class UPnPNoteRecorder : public UPnPReports {
public:
    using Note = UPnPNoteEntry;

    void OnMappingFailed() override { Record(UPnPNote::MappingFailed); }
    void OnMapped() override { Record(UPnPNote::Mapped); }
    void OnGatewayLost() override { Record(UPnPNote::GatewayLost); }
    void OnExternalAddress(Ipv4Address address) override {
        Record(UPnPNote::ExternalAddress, address.NetworkOrder());
    }
    void OnServicesMissing() override { Record(UPnPNote::ServicesMissing); }

    // Waits until `count` reports of `code` have come; true when they did within `timeoutMs`.
    bool WaitFor(UPnPNote code, size_t count = 1, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return CountLocked(code) >= count; });
    }
    size_t Count(UPnPNote code) {
        std::lock_guard<std::mutex> hold(lock_);
        return CountLocked(code);
    }
    std::vector<uint32_t> Params(UPnPNote code) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint32_t> params;
        for (const Note& note : notes_)
            if (note.kind == code) params.push_back(note.param);
        return params;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        notes_.clear();
    }

private:
    void Record(UPnPNote kind, uint32_t param = 0) {
        std::lock_guard<std::mutex> hold(lock_);
        notes_.push_back({kind, param});
        changed_.notify_all();
    }
    size_t CountLocked(UPnPNote code) const {
        size_t count = 0;
        for (const Note& note : notes_) count += note.kind == code;
        return count;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Note> notes_;
};
