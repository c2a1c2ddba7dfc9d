#pragma once

// Used inside this folder only.

#include <mutex>
#include <vector>
#include <vips/vips8>

class PictureAbort;

// While it lives, an abort kills the library's evaluation of the pictures read for one job. The kill is
// set on the images read from the file: every strip read from them asks whether it was killed, so a long
// decode stops within a strip, and whatever is being evaluated from them fails.
class KillOnAbort {
public:
    // Without an abort (nullptr) nothing can kill the job.
    explicit KillOnAbort(PictureAbort* abort);
    ~KillOnAbort();
    KillOnAbort(const KillOnAbort&) = delete;
    KillOnAbort& operator=(const KillOnAbort&) = delete;

    // Adds an image read from the file; killed at once when the abort has come already.
    void Watch(const vips::VImage& image);
    bool Aborted() const;

private:
    void KillAll();

    PictureAbort* abort_;
    std::mutex lock_;  // between Watch on the job's thread and an abort on another one
    std::vector<vips::VImage> images_;
};
