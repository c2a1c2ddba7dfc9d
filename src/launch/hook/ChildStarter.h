#pragma once

#include <string>
#include <vector>

#include "launch/hook/InvokingUser.h"

namespace tovahook {

// How one program is to be started.
struct StartPlan {
    std::string program;                                    // the path given to execve
    std::vector<std::string> arguments;                     // its argument vector
    std::string directory;                                  // empty: the caller's working directory
    const std::vector<std::string>* environment = nullptr;  // null: the caller's environment
    const InvokingUser* user = nullptr;  // not null: the program runs as this user, in a session of its own
    // Not empty: the program is this elevator (pkexec), and the start counts only once it has replaced
    // itself with the target program; its exit with 126 or 127 (declined, not authorised) is a failure.
    std::string elevator;
};

// Starts programs that are not children of the caller: a short-lived intermediate process forks the
// program, learns whether its exec succeeded, hands a pidfd of it back and exits, so nothing is left
// for the caller to reap. The program gets default signal handling, an empty signal mask and none of
// the caller's file descriptors beyond 0, 1 and 2.
class ChildStarter {
public:
    // True once the program runs. When process is not null it receives a pidfd of the program, or -1.
    static bool Start(const StartPlan& plan, int* process);
};

}  // namespace tovahook
