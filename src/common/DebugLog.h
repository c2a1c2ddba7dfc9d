#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

class Clock;

// The process-wide diagnostic log. Off unless the debug INI beside the program sets "DebugLevel".
// Call sites ask DebugOn before they format anything.
namespace debuglog_detail {
extern std::atomic<uint32_t> level;
}

inline uint32_t DebugLevel() {
    return debuglog_detail::level.load(std::memory_order_relaxed);
}

// What a level shows; each includes the ones before it.
enum DebugDetail : uint32_t {
    kDebugErrors = 2,
    kDebugEvents = 3,
    kDebugTraces = 4,
};

inline bool DebugOn(DebugDetail detail) {
    return DebugLevel() >= detail;
}

// Reads section "Debug" ("DebugLevel", "LogFile") of the INI file when it exists and records the
// start tick of `clock` (the system's tick count when none; a given one outlives the next load).
// Called once at start-up, before any other thread runs.
void LoadDebugSettings(const QString& iniPath, const Clock* clock = nullptr);

// The INI file the program reads: "VellumportServer.ini" in the program's folder.
QString DefaultDebugIniPath();

// Writes one entry: "<seconds>.<milliseconds> " followed by the message, cut to 1024 characters and
// with its control characters escaped (EscapeControls) except a final newline, to standard error and
// appended to the log file when one is named. Never fails towards the caller.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The log file in use (empty when none); for diagnostics and tests.
QString DebugLogFile();
