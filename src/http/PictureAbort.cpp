/*
 * Changes flag and action under one lock, so an abort landing just before or after SetStopAction
 * still runs the action.
 */
#include "http/PictureAbort.h"

void PictureAbort::Abort() {
    std::lock_guard guard(lock_);
    aborted_ = true;
    if (stop_) stop_();
}

void PictureAbort::SetStopAction(std::function<void()> action) {
    std::lock_guard guard(lock_);
    stop_ = std::move(action);
    if (aborted_ && stop_) stop_();
}

void PictureAbort::ClearStopAction() {
    std::lock_guard guard(lock_);
    stop_ = nullptr;
}
