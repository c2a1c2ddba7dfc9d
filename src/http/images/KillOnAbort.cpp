/*
 * Links an abort to the library's kill flag: the abort's stop action flags the images registered
 * so far, and registering an image after the abort flags it at once.
 */
#include "http/images/KillOnAbort.h"

#include "http/PictureAbort.h"

KillOnAbort::KillOnAbort(PictureAbort* abort) : abort_(abort) {
    if (abort_ != nullptr) abort_->SetStopAction([this] { KillAll(); });
}

KillOnAbort::~KillOnAbort() {
    // After this no abort touches the images, which may be freed.
    if (abort_ != nullptr) abort_->ClearStopAction();
}

void KillOnAbort::Watch(const vips::VImage& image) {
    std::lock_guard guard(lock_);
    // KillAll takes the same lock, so one that runs later finds this image.
    images_.push_back(image);
    if (Aborted()) vips_image_set_kill(image.get_image(), TRUE);
}

bool KillOnAbort::Aborted() const {
    return abort_ != nullptr && abort_->IsAborted();
}

void KillOnAbort::KillAll() {
    std::lock_guard guard(lock_);
    for (const vips::VImage& image : images_) vips_image_set_kill(image.get_image(), TRUE);
}
