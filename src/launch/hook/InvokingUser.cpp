/*
 * Works out on whose behalf a root process acts and builds a fresh environment for that account's
 * programs. Find takes the uid from the environment and copies the account's record and groups
 * into the object. RuntimeDir and Environment derive their text from those fields, so they are
 * meaningful only when the kind is User.
 */
#include "launch/hook/InvokingUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "launch/hook/ProgramLookup.h"

extern char** environ;

namespace tovahook {

namespace {

// The uid a variable names, or nothing when it is not a plain decimal number.
std::optional<uid_t> ParseUid(const char* text) {
    const char* end = text + std::strlen(text);
    unsigned long value = 0;
    auto [next, error] = std::from_chars(text, end, value);
    // The whole text must be a number: "1000" passes, "1000x" and "" do not. 4294967294 is the
    // largest uid let through, since 4294967295 is (uid_t)-1, which calls such as setresuid read
    // as "leave unchanged".
    if (error != std::errc() || next != end || text == end || value > static_cast<uid_t>(-2))
        return std::nullopt;
    return static_cast<uid_t>(value);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Caller variables that describe the person's terminal and desktop rather than the caller's account.
bool CarriedOver(const char* entry) {
    // The "=" belongs to the match: "LANG=" does not cover "LANGUAGE=de", so both are listed.
    static const char* const kNames[] = {"LANG=", "LANGUAGE=", "TERM=", "DISPLAY=", "WAYLAND_DISPLAY="};
    if (std::strncmp(entry, "LC_", 3) == 0) return true;
    for (const char* name : kNames) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    }
    return false;
}

}  // namespace

InvokingUser InvokingUser::Find() {
    InvokingUser user;
    if (::geteuid() != 0) return user;
    const char* text = std::getenv("SUDO_UID");
    if (text == nullptr || *text == '\0') text = std::getenv("PKEXEC_UID");
    if (text == nullptr || *text == '\0') return user;

    // Set ahead of the lookup so that the early returns below report a failure; a uid of 0 turns
    // it back to None.
    user.kind_ = Kind::Unusable;
    auto uid = ParseUid(text);
    if (!uid) return user;
    if (*uid == 0) {
        user.kind_ = Kind::None;
        return user;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit. The strings of the record point into this
    // buffer, so they are copied before it goes away.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd record {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(*uid, &record, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return user;

    user.uid_ = found->pw_uid;
    user.gid_ = found->pw_gid;
    user.name_ = found->pw_name;
    user.home_ = found->pw_dir;
    user.shell_ = found->pw_shell != nullptr && *found->pw_shell != '\0' ? found->pw_shell : "/bin/sh";
    int count = 32;
    user.groups_.resize(static_cast<std::size_t>(count));
    // On failure count holds the number needed: with 40 groups the first call fails at 32, the
    // vector grows to 41, and the second call sets count to 40.
    while (::getgrouplist(user.name_.c_str(), user.gid_, user.groups_.data(), &count) < 0) {
        user.groups_.resize(static_cast<std::size_t>(count) + 1);
        count = static_cast<int>(user.groups_.size());
    }
    user.groups_.resize(static_cast<std::size_t>(count));
    user.kind_ = Kind::User;
    return user;
}

std::string InvokingUser::RuntimeDir() const {
    return "/run/user/" + std::to_string(uid_);
}

std::vector<std::string> InvokingUser::Environment() const {
    std::vector<std::string> result = {"HOME=" + home_, "USER=" + name_, "LOGNAME=" + name_,
                                       "SHELL=" + shell_, std::string("PATH=") + kDefaultSearchPath};
    if (Exists(RuntimeDir())) {
        result.push_back("XDG_RUNTIME_DIR=" + RuntimeDir());
        if (Exists(RuntimeDir() + "/bus"))
            result.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + RuntimeDir() + "/bus");
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (CarriedOver(*entry)) result.emplace_back(*entry);
    }
    return result;
}

}  // namespace tovahook
