#pragma once

#include <QTemporaryDir>
#include <string>

// Turns the debug log on at `level` into a file of its own for the life of the object; off again after.
class LogCapture {
public:
    explicit LogCapture(int level);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages written so far, without their time prefixes, one per line.
    std::string Messages() const;

private:
    QTemporaryDir dir_;
};
