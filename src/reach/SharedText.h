#pragma once

#include <QString>
#include <mutex>
#include <optional>

#include "common/Ipv4Address.h"

// A value one thread writes and others read: each read returns a whole copy.
template <typename Value>
class SharedValue {
public:
    void Set(const Value& value) {
        std::lock_guard<std::mutex> hold(lock_);
        value_ = value;
    }
    Value Get() const {
        std::lock_guard<std::mutex> hold(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    Value value_{};
};

using SharedText = SharedValue<QString>;
// An address the router gave; none while unknown.
using SharedAddress = SharedValue<std::optional<Ipv4Address>>;
