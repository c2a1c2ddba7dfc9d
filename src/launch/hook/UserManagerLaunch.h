#pragma once

#include <string>
#include <vector>

#include "launch/hook/InvokingUser.h"

namespace tovahook {

// Starts a program through a user's systemd user manager, as a transient service of that user: the
// program then runs in the user's session with the session's environment, as a program the user's
// desktop starts would.
class UserManagerLaunch {
public:
    enum class Outcome {
        Unreachable,  // no user manager answers, or it refused the request: nothing was started
        Started,
        Failed,  // the manager took the request, but the program did not start
    };

    // program is an absolute path; arguments the full vector; directory empty for the user's home.
    // When process is not null it receives a pidfd of the program, or -1 when it has ended already.
    static Outcome Start(const InvokingUser& user, const std::string& program,
                         const std::vector<std::string>& arguments, const std::string& directory,
                         int* process);
};

}  // namespace tovahook
