#include "launch/hook/UnitProcess.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "launch/hook/PidFd.h"

namespace tovahook {

namespace {

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The real user id from /proc/PID/status ("Uid:\treal\teffective\t..."); -1 when unknown.
long long RealUid(pid_t pid) {
    std::istringstream status(ProcFile(pid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) return std::stoll(line.substr(4));
    }
    return -1;
}

bool StillRuns(int pidfd) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

}  // namespace

bool ControlGroupsNameUnit(const std::string& groups, const std::string& unit) {
    std::istringstream lines(groups);
    for (std::string line; std::getline(lines, line);) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, std::string::npos, unit) == 0) return true;
    }
    return false;
}

int PidFdOfUnitProcess(pid_t pid, uid_t uid, const std::string& unit) {
    if (pid <= 1) return -1;
    const int pidfd = OpenPidFd(pid);
    if (pidfd < 0) return -1;
    // Read after the pidfd was opened and confirmed after: had the process ended and its number been
    // given to another meanwhile, the pidfd would no longer find it running.
    const bool ours = RealUid(pid) == static_cast<long long>(uid) &&
                      ControlGroupsNameUnit(ProcFile(pid, "cgroup"), unit) && StillRuns(pidfd);
    if (ours) return pidfd;
    ::close(pidfd);
    return -1;
}

}  // namespace tovahook
