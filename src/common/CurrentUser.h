#pragma once

#include <memory>
#include <mutex>

#include "common/CUserConfigure.h"

// The account the window edits and the connection threads check credentials against. The main
// thread replaces it whole; a reader on any thread gets either the old or the new record, never a mix.
class CurrentUser {
public:
    CUserConfigure Get() const {
        std::lock_guard guard(lock_);
        return user_;
    }
    void Set(const CUserConfigure& user) {
        std::lock_guard guard(lock_);
        user_ = user;
    }

private:
    mutable std::mutex lock_;
    CUserConfigure user_;
};
