// Root starting a program for a user through the user's manager: the path to it lies in a folder the
// user owns, and the process at its end answers as it likes. Stand-in managers play each trick; the
// program must then start as the user by the fallback, and nothing may reach root's stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "LaunchProbe.h"
#include "launch/hook/UnitProcess.h"

using namespace launchtest;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A stand-in manager: listens on `path` as `listenerUid` (the socket's file made by root and given to
// `fileUid`), writes every byte a client sends to `heard`, and never answers. Each client is heard
// until it hangs up, however late its first bytes come on a loaded machine.
class StandInManager {
public:
    StandInManager(const std::string& path, uid_t fileUid, uid_t listenerUid, const std::string& heard) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        const char* script = R"(
import os, socket, sys, threading
path, file_uid, listener_uid, heard = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
out = open(heard, "wb", buffering=0)
server = socket.socket(socket.AF_UNIX)
server.bind(path)
os.chown(path, file_uid, -1)
os.setuid(listener_uid)
server.listen(8)
open(heard + ".ready", "w").write("ready\n")

def hear(client):
    try:
        while data := client.recv(4096):
            out.write(data)
    except OSError:
        pass

while True:
    client, _ = server.accept()
    threading.Thread(target=hear, args=(client,), daemon=True).start()
)";
        ::execlp("python3", "python3", "-c", script, path.c_str(), std::to_string(fileUid).c_str(),
                 std::to_string(listenerUid).c_str(), heard.c_str(), nullptr);
        ::_exit(127);
    }
    ~StandInManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// The session folder of the unprivileged account, made for the test when the account has none.
class UserRuntimeDir {
public:
    explicit UserRuntimeDir(uid_t uid) : path_("/run/user/" + std::to_string(uid)) {
        if (std::filesystem::exists(path_)) return;  // a real session: left alone
        made_ = ::mkdir("/run/user", 0755) == 0 || errno == EEXIST;
        made_ = made_ && ::mkdir(path_.c_str(), 0700) == 0 &&
                ::mkdir((path_ + "/systemd").c_str(), 0700) == 0 && ::chown(path_.c_str(), uid, uid) == 0 &&
                ::chown((path_ + "/systemd").c_str(), uid, uid) == 0;
    }
    ~UserRuntimeDir() {
        std::error_code ignored;
        if (made_) std::filesystem::remove_all(path_, ignored);
    }
    bool Made() const { return made_; }
    std::string Socket() const { return path_ + "/systemd/private"; }

private:
    std::string path_;
    bool made_ = false;
};

class UserManagerSafetyTest : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to act on behalf of another user";
        auto uid = UnprivilegedUid();
        if (!uid) GTEST_SKIP() << "skipped: no unprivileged account (nobody) on this system";
        uid_ = *uid;
        runtime_.emplace(uid_);
        if (!runtime_->Made()) GTEST_SKIP() << "skipped: the account has a session folder of its own";
        env_.Set("SUDO_UID", std::to_string(uid_));
        env_.Set("PKEXEC_UID", std::nullopt);
    }
    // Starts the stand-in and waits until it listens.
    void StartStandIn(const std::string& path, uid_t fileUid, uid_t listenerUid) {
        standIn_.emplace(path, fileUid, listenerUid, heard_);
        ASSERT_TRUE(WaitForFile(heard_ + ".ready").has_value());
    }
    // The launcher (a fresh process that calls LaunchNonElevated) starting a script that writes the uid
    // it runs as; the launcher's exit status is the launch's result, and a caller that hangs is ended
    // after `limit`. A fresh program rather than a fork of this one: a launch made earlier in this process
    // leaves GLib's worker threads here, and in a forked copy they are gone while GLib still counts them
    // as idle, so the copy's authentication is queued to a thread that does not exist and never ends.
    std::optional<int> LaunchWithin(std::chrono::seconds limit, std::chrono::milliseconds* took) {
        const std::string uidFile = dir_.File("uid");
        const std::string script = dir_.Script("started-as.sh", "/usr/bin/id -u > " + uidFile);
        const char* const argv[] = {TOVASTART_PROGRAM, "-N", script.c_str(), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t child = -1;
        if (::posix_spawn(&child, TOVASTART_PROGRAM, nullptr, nullptr, const_cast<char* const*>(argv),
                          environ) != 0)
            return std::nullopt;
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - start > limit) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        *took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        startedAs_ = WaitForFile(uidFile).value_or("");
        return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }

    ScratchDir dir_;
    EnvironmentOverride env_;
    uid_t uid_ = 0;
    std::optional<UserRuntimeDir> runtime_;
    std::optional<StandInManager> standIn_;
    std::string heard_ = dir_.File("heard");
    std::string startedAs_;
};

TEST_F(UserManagerSafetyTest, ALinkToRootsManagerIsNotFollowed) {
    const std::string rootOnly = dir_.File("root-only");
    ASSERT_EQ(::mkdir(rootOnly.c_str(), 0700), 0);
    StartStandIn(rootOnly + "/private", 0, 0);
    ASSERT_EQ(::symlink((rootOnly + "/private").c_str(), runtime_->Socket().c_str()), 0);
    ASSERT_EQ(::lchown(runtime_->Socket().c_str(), uid_, uid_), 0);
    std::chrono::milliseconds took{};
    EXPECT_EQ(LaunchWithin(std::chrono::seconds(30), &took), 1);
    EXPECT_EQ(startedAs_, std::to_string(uid_) + "\n") << "started by the fallback, as the user";
    EXPECT_EQ(ReadAll(heard_), "") << "root's stand-in was talked to";
}

TEST_F(UserManagerSafetyTest, TheUsersSocketWithRootListeningIsNotTalkedTo) {
    StartStandIn(runtime_->Socket(), uid_, 0);
    std::chrono::milliseconds took{};
    EXPECT_EQ(LaunchWithin(std::chrono::seconds(30), &took), 1);
    EXPECT_EQ(startedAs_, std::to_string(uid_) + "\n");
    EXPECT_EQ(ReadAll(heard_), "");
}

TEST_F(UserManagerSafetyTest, AManagerThatNeverAnswersHoldsTheCallerSecondsNotForever) {
    StartStandIn(runtime_->Socket(), uid_, uid_);
    std::chrono::milliseconds took{};
    EXPECT_EQ(LaunchWithin(std::chrono::seconds(40), &took), 1) << "the caller still waits after 40 s";
    EXPECT_LT(took.count(), 15000);
    EXPECT_EQ(startedAs_, std::to_string(uid_) + "\n");
    // The stand-in reads in a process of its own: what it heard may reach the file after the caller ended.
    EXPECT_NE(WaitForContent(heard_), "") << "the stand-in was asked (it is the user's own)";
}

// The manager's word for the unit's main process is checked against the process itself.
TEST(UnitProcess, APidfdOnlyForAProcessOfTheUserInsideTheUnit) {
    using tovahook::ControlGroupsNameUnit;
    EXPECT_TRUE(
        ControlGroupsNameUnit("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                              "app-tovahook-1-2-3.service\n",
                              "app-tovahook-1-2-3.service"));
    EXPECT_TRUE(ControlGroupsNameUnit("12:pids:/x\n1:name=systemd:/user.slice/a.service\n", "a.service"));
    EXPECT_FALSE(ControlGroupsNameUnit("0::/init.scope\n", "a.service"));
    EXPECT_FALSE(ControlGroupsNameUnit("0::/a.service/sub\n", "a.service"));
    EXPECT_FALSE(ControlGroupsNameUnit("0::/xa.service\n", "a.service"));

    EXPECT_EQ(tovahook::PidFdOfUnitProcess(1, 0, "anything.service"), -1) << "process 1";
    const std::string own = ReadAll("/proc/self/cgroup");
    const std::string unit =
        own.substr(own.rfind('/') + 1, own.find('\n', own.rfind('/')) - own.rfind('/') - 1);
    EXPECT_EQ(tovahook::PidFdOfUnitProcess(::getpid(), ::getuid() + 1, unit), -1) << "another user";
    EXPECT_EQ(tovahook::PidFdOfUnitProcess(::getpid(), ::getuid(), unit + "x"), -1) << "another unit";
    if (unit.empty()) GTEST_SKIP() << "skipped: this process is in the root control group";
    const int pidfd = tovahook::PidFdOfUnitProcess(::getpid(), ::getuid(), unit);
    EXPECT_GE(pidfd, 0);
    if (pidfd >= 0) ::close(pidfd);
}

}  // namespace
