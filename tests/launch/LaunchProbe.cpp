#include "LaunchProbe.h"

#include <glib.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace launchtest {

namespace {

// Streams until end of file instead of asking for the size, since /proc files report a size of 0.
// A file that can't be opened reads as empty text.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ScratchDir::ScratchDir() {
    std::string pattern = std::filesystem::temp_directory_path() / "vp-launch-XXXXXX";
    // mkdtemp fills in the X's in place and makes the folder with mode 0700, hence the chmod that
    // follows. On failure path_ stays empty, which the destructor checks before removing anything.
    if (::mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
        ::chmod(path_.c_str(), 01777);
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Script(const std::string& name, const std::string& body) const {
    const std::string path = File(name);
    // The unnamed stream closes the file at the end of this statement. A script still open for
    // writing could fail to start with "text file busy".
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

EnvironmentOverride::~EnvironmentOverride() {
    // Newest first, so a name set twice ends at its first value: with A=1 changed to 2 and then 3,
    // the undo writes 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

void EnvironmentOverride::Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::u16string U16(const std::string& text) {
    glong units = 0;
    gunichar2* utf16 = g_utf8_to_utf16(text.c_str(), -1, nullptr, &units, nullptr);
    std::u16string result(reinterpret_cast<const char16_t*>(utf16), static_cast<std::size_t>(units));
    g_free(utf16);
    return result;
}

std::optional<std::string> WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path)) {
            std::string text = ReadAll(path);
            // The shell creates the target of ">" before echo writes to it, so existence alone
            // could return an empty or partial text.
            if (!text.empty() && text.back() == '\n') return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string WaitForContent(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text = ReadAll(path);
    while (text.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        text = ReadAll(path);
    }
    return text;
}

bool StaysAbsent(const std::string& path) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return !std::filesystem::exists(path);
}

pid_t PidOfPidfd(int pidfd) {
    std::istringstream info(ReadAll("/proc/self/fdinfo/" + std::to_string(pidfd)));
    for (std::string line; std::getline(info, line);) {
        // The line reads like "Pid:", a tab and 1234; stol skips the tab.
        if (line.rfind("Pid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(4)));
    }
    return -1;
}

std::string StatusField(pid_t pid, const std::string& name) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    }
    return {};
}

std::vector<std::string> EnvironmentOf(pid_t pid) {
    // The launch returns once the exec has begun (the descriptor that reports a failed exec closes then),
    // and the kernel lays out the new program's environment a moment later: until then it reads empty.
    const std::string text = WaitForContent("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> result;
    std::istringstream environ(text);
    for (std::string entry; std::getline(environ, entry, '\0');) result.push_back(entry);
    return result;
}

std::vector<int> OpenDescriptors(pid_t pid) {
    std::vector<int> result;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        result.push_back(std::stoi(entry.path().filename()));
    }
    std::sort(result.begin(), result.end());
    return result;
}

void EndProcess(int pidfd) {
    // poll ignores negative descriptors, so without this return it would sit out its full 5
    // seconds.
    if (pidfd < 0) return;
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    // A pidfd becomes readable when its process ends.
    struct pollfd watch = {pidfd, POLLIN, 0};
    ::poll(&watch, 1, 5000);
    ::close(pidfd);
}

std::optional<uid_t> UnprivilegedUid() {
    struct passwd* record = ::getpwnam("nobody");
    if (record == nullptr || record->pw_uid == 0) return std::nullopt;
    return record->pw_uid;
}

}  // namespace launchtest
