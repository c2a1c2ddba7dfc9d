#pragma once

#include <QString>
#include <mutex>

// A text one thread writes and others read: each read returns a whole copy.
class SharedText {
public:
    void Set(const QString& text) {
        std::lock_guard<std::mutex> hold(lock_);
        text_ = text;
    }
    QString Get() const {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

private:
    mutable std::mutex lock_;
    QString text_;
};
