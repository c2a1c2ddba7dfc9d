#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

class PictureAbort;

// Lets at most a fixed number of picture jobs run at once; the others wait for a free place, in no
// particular order. Bounds the memory of picture work to that number of jobs.
class PictureJobGate {
public:
    explicit PictureJobGate(size_t places);
    PictureJobGate(const PictureJobGate&) = delete;
    PictureJobGate& operator=(const PictureJobGate&) = delete;

    // Waits for a free place and takes it: true. False, without a place, as soon as abort is set.
    bool Enter(PictureAbort& abort);
    // Gives back a place taken by Enter.
    void Leave();
    size_t FreePlaces() const;

private:
    mutable std::mutex lock_;
    std::condition_variable freed_;
    size_t free_;
};

// The gate of this process: one place per processor core.
PictureJobGate& ProcessPictureJobGate();
