#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// What the launch tests share: a scratch folder every account may use, scripts in it, and looks at
// started processes through their pidfds and /proc.
namespace launchtest {

// A folder under the temp folder, open to every account (programs started as another user write
// there), removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes an executable shell script (the "#!/bin/sh" line is added) and gives its path.
    std::string Script(const std::string& name, const std::string& body) const;

private:
    std::string path_;
};

// Sets or clears environment variables for a test and puts the old values back at the end.
class EnvironmentOverride {
public:
    ~EnvironmentOverride();
    void Set(const std::string& name, const std::optional<std::string>& value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The UTF-16 form of an ASCII or UTF-8 text.
std::u16string U16(const std::string& text);

// The content of a file once it exists and ends with a line break (up to 5 s), or nothing.
std::optional<std::string> WaitForFile(const std::string& path);
// The content of a file once it is not empty (up to 5 s), or an empty text.
std::string WaitForContent(const std::string& path);
// True when the file still does not exist after a short while (for "nothing started").
bool StaysAbsent(const std::string& path);

// The process a pidfd refers to (from /proc/self/fdinfo), or -1.
pid_t PidOfPidfd(int pidfd);
// A field of /proc/PID/status ("Uid", "Gid", "SigIgn", ...), without its name.
std::string StatusField(pid_t pid, const std::string& name);
// The entries of /proc/PID/environ, once the program has an environment (up to 5 s).
std::vector<std::string> EnvironmentOf(pid_t pid);
// The descriptor numbers open in a process.
std::vector<int> OpenDescriptors(pid_t pid);
// Kills the process behind the pidfd, waits for its end and closes the pidfd.
void EndProcess(int pidfd);

// The unprivileged account the tests start programs for ("nobody"), if this system has one.
std::optional<uid_t> UnprivilegedUid();

}  // namespace launchtest
