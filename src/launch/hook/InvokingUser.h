#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tovahook {

// The ordinary user on whose behalf a root process runs: the one who started it through sudo
// (SUDO_UID) or pkexec (PKEXEC_UID).
class InvokingUser {
public:
    enum class Kind {
        None,      // not root, or root started by no one else (or by root)
        Unusable,  // root, but the variable names no account
        User,      // root on behalf of the user below
    };

    // Looks at the effective uid and the environment of this process.
    static InvokingUser Find();

    Kind GetKind() const { return kind_; }
    uid_t Uid() const { return uid_; }
    gid_t Gid() const { return gid_; }
    const std::string& Name() const { return name_; }
    const std::string& Home() const { return home_; }
    // The primary group and every group the account belongs to.
    const std::vector<gid_t>& Groups() const { return groups_; }
    // The folder of the user's session (XDG_RUNTIME_DIR), whether or not it exists.
    std::string RuntimeDir() const;

    // A fresh environment for a program of this user: HOME, USER, LOGNAME, SHELL, a plain PATH, the
    // session's runtime folder and bus when they exist, and the caller's locale, terminal and display.
    std::vector<std::string> Environment() const;

private:
    Kind kind_ = Kind::None;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string name_;
    std::string home_;
    std::string shell_;
    std::vector<gid_t> groups_;
};

}  // namespace tovahook
