#include "common/DebugLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/Clock.h"
#include "common/LogText.h"
#include "platform/OwnFileAppend.h"
#include "platform/ProgramPaths.h"
#include "platform/SystemClock.h"

namespace debuglog_detail {
std::atomic<uint32_t> level{0};
}

namespace {

constexpr size_t kMessageCharacters = 1024;
constexpr int kLogFilePathCharacters = 259;

struct LogState {
    std::mutex lock;  // one whole entry at a time
    std::string logFile;
    bool refusalShown = false;     // the log file was refused, and standard error told why
    const Clock* clock = nullptr;  // the system's tick count when none
    uint32_t startTick = 0;
};

uint32_t Ticks(const LogState& state) {
    return state.clock ? state.clock->Ticks() : TickCount();
}

LogState& State() {
    static LogState state;
    return state;
}

// A value written in matching quotes, as in LogFile="/var/log/a b.log", stands without them.
QString WithoutQuotes(const QString& value) {
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// Reads "key=value" from section [section] of a Windows-style INI file; keys and sections ignore case.
QString ReadIniValue(const QString& path, const QString& section, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line.mid(1, line.indexOf(QLatin1Char(']')) - 1)
                            .trimmed()
                            .compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inSection && eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return WithoutQuotes(line.mid(eq + 1).trimmed());
    }
    return {};
}

// Like the INI integer reader: the leading decimal number, 0 when there is none.
uint32_t LeadingInteger(const QString& text) {
    const std::string s = text.toStdString();
    return uint32_t(std::strtol(s.c_str(), nullptr, 10));
}

// Cuts a UTF-8 text after `characters` code points.
void CutToCharacters(std::string& text, size_t characters) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (count++ == characters) {
            text.resize(i);
            return;
        }
    }
}

std::string FormatMessage(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[kMessageCharacters + 1];
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    if (size_t(needed) < sizeof small) return std::string(small, size_t(needed));
    std::string whole(size_t(needed) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, args);
    whole.resize(size_t(needed));
    return whole;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace

QString DefaultDebugIniPath() {
    return ProgramFolder() + QStringLiteral("VellumportServer.ini");
}

void LoadDebugSettings(const QString& iniPath, const Clock* clock) {
    LogState& state = State();
    std::lock_guard guard(state.lock);
    uint32_t level = 0;
    state.logFile.clear();
    state.refusalShown = false;
    if (QFile::exists(iniPath)) {
        level = LeadingInteger(ReadIniValue(iniPath, QStringLiteral("Debug"), QStringLiteral("DebugLevel")));
        state.logFile = ReadIniValue(iniPath, QStringLiteral("Debug"), QStringLiteral("LogFile"))
                            .left(kLogFilePathCharacters)
                            .toStdString();
    }
    debuglog_detail::level.store(level, std::memory_order_relaxed);
    state.clock = clock;
    state.startTick = Ticks(state);
}

QString DebugLogFile() {
    std::lock_guard guard(State().lock);
    return QString::fromStdString(State().logFile);
}

void DebugPrint(const char* format, ...) {
    LogState& state = State();
    std::lock_guard guard(state.lock);

    const uint32_t elapsed = TicksSince(state.startTick, Ticks(state));
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%u.%03u ", elapsed / 1000u, elapsed % 1000u);

    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    CutToCharacters(message, kMessageCharacters);

    // Messages carry request text: control characters are shown escaped so that none can start a forged
    // entry or reach the terminal. A final newline ends the entry and stays.
    const bool ended = !message.empty() && message.back() == '\n';
    if (ended) message.pop_back();
    const std::string line = prefix + EscapeControls(message) + (ended ? "\n" : "");
    WriteAll(STDERR_FILENO, line);
    if (state.logFile.empty()) return;
    // Opened for each entry so that other programs may read, rename or delete the file meanwhile.
    std::string reason;
    const int fd = OpenOwnFileForAppend(state.logFile, reason);
    if (fd < 0) {
        // A missing folder is said once too; the entries go on to standard error.
        if (!state.refusalShown)
            WriteAll(STDERR_FILENO, "the debug log " + state.logFile + " is not written: " + reason + "\n");
        state.refusalShown = true;
        return;
    }
    WriteAll(fd, line);
    ::close(fd);
}
