#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

// Environment variables a test sets or removes for its own life; each comes back as it was afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // Sets `name` to `value`, or removes it when there is no value.
    void Set(const char* name, const std::optional<QByteArray>& value);

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved_;
};
