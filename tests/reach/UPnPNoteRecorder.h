/*
 * Stores reports in order of arrival under one mutex, and each new one wakes the waiting tests to
 * count again. Reports stay until Clear(), so waiting for one that has already come returns at
 * once, and waiting for a repeat needs a higher count.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "reach/UPnPNotify.h"

// Collects the UPnP worker's reports, from any thread, and lets a test wait for one.
class UPnPNoteRecorder : public IUPnPNotifyTarget {
public:
    struct Note {
        UPnPNotifyCode code;
        uint32_t param;
    };

    void PostUPnPNotify(UPnPNotifyCode code, uint32_t param) override {
        std::lock_guard<std::mutex> hold(lock_);
        notes_.push_back({code, param});
        changed_.notify_all();
    }
    // Waits until `count` reports of `code` have come; true when they did within `timeoutMs`.
    bool WaitFor(UPnPNotifyCode code, size_t count = 1, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> hold(lock_);
        // The condition is tested under the lock before the first sleep and after each wake-up, so
        // an early report is not missed and a spurious wake-up does no harm.
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return CountLocked(code) >= count; });
    }
    size_t Count(UPnPNotifyCode code) {
        std::lock_guard<std::mutex> hold(lock_);
        return CountLocked(code);
    }
    std::vector<uint32_t> Params(UPnPNotifyCode code) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<uint32_t> params;
        for (const Note& note : notes_)
            if (note.code == code) params.push_back(note.param);
        return params;
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        notes_.clear();
    }

private:
    // The caller must hold lock_; locking it again here would deadlock, as std::mutex is not
    // recursive.
    size_t CountLocked(UPnPNotifyCode code) const {
        size_t count = 0;
        for (const Note& note : notes_) count += note.code == code;
        return count;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Note> notes_;
};
