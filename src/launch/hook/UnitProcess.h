#pragma once

#include <sys/types.h>

#include <string>

namespace tovahook {

// A pidfd of process `pid` when it runs as `uid` inside the unit `unit` (its control group's last
// part), or -1. The manager's word for the unit's main process is only taken when the process itself
// bears it out: a pidfd of any other process would hand the caller power over it.
int PidFdOfUnitProcess(pid_t pid, uid_t uid, const std::string& unit);

// Whether the control group list (the text of /proc/PID/cgroup) places the process in `unit`.
bool ControlGroupsNameUnit(const std::string& groups, const std::string& unit);

}  // namespace tovahook
