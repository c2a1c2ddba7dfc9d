#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "LaunchProbe.h"
#include "launch/Tovahook.h"

using namespace launchtest;

namespace {

using LaunchFunction = int (*)(const char16_t*, const char16_t*, const char16_t*, int*);

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Each test starts from a caller with no invoking user and a marker variable of its own.
class LaunchTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        // Run under sudo or pkexec, the tests would inherit these variables and act for that user
        // from the start.
        env_.Set("SUDO_UID", std::nullopt);
        env_.Set("PKEXEC_UID", std::nullopt);
        // Tells the two kinds of start apart: a program that inherits the caller's environment has
        // this marker, one with a fresh environment does not.
        env_.Set("VP_LAUNCH_CALLER_MARK", "1");
    }
    // Makes this root process act on behalf of the unprivileged account, or says why it cannot.
    std::string BecomeOnBehalfOfUser(const char* variable = "SUDO_UID") {
        // An empty result means success. The callers put any other text behind "skipped: ", so it
        // has to read as a reason.
        if (::geteuid() != 0) return "needs root to act on behalf of another user";
        auto uid = UnprivilegedUid();
        if (!uid) return "no unprivileged account (nobody) on this system";
        uid_ = *uid;
        env_.Set(variable, std::to_string(*uid));
        return {};
    }
    // A script that writes its arguments, one "[arg]" a line, and its working directory.
    std::string ArgumentProbe(const std::string& out) {
        // The brackets make empty arguments and inner spaces visible. The command substitution
        // drops the final line end and the last printf puts one back, so the file ends with the
        // directory and a single line end. Without arguments the directory is the only line.
        return dir_.Script(
            "probe-" + out + ".sh",
            // Collected first and written in one step, so a reader never sees half of it.
            "r=$({ for a; do printf '[%s]\\n' \"$a\"; done; pwd; }); printf '%s\\n' \"$r\" > " +
                dir_.File(out));
    }

    ScratchDir dir_;
    EnvironmentOverride env_;
    // Stays 0 until BecomeOnBehalfOfUser has found the account.
    uid_t uid_ = 0;
};

// ---- who the program runs as

TEST_F(LaunchTest, OnBehalfOfAUserTheProgramRunsAsThatUserWithAFreshEnvironment) {
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
        SCOPED_TRACE(variable);
        EnvironmentOverride scope;
        // The first round leaves SUDO_UID set through env_. Cleared here, the second round rests
        // on PKEXEC_UID alone.
        scope.Set("SUDO_UID", std::nullopt);
        if (auto why = BecomeOnBehalfOfUser(variable); !why.empty()) GTEST_SKIP() << "skipped: " << why;
        int process = -1;
        // Thirty seconds of sleep keep the process alive while its entries in /proc are read.
        ASSERT_EQ(1, LaunchNonElevated(u"/bin/sleep", u"30", nullptr, &process));
        ASSERT_GE(process, 0);
        const pid_t pid = PidOfPidfd(process);
        ASSERT_GT(pid, 0);
        // The Uid field lists the real, effective, saved and file system ids, separated by tabs.
        // All four must be the user's; a saved id of 0 would let the program become root again.
        const std::string ids = std::to_string(uid_) + "\t" + std::to_string(uid_) + "\t" +
                                std::to_string(uid_) + "\t" + std::to_string(uid_);
        EXPECT_EQ(ids, StatusField(pid, "Uid"));
        const auto environment = EnvironmentOf(pid);
        EXPECT_FALSE(Contains(environment, "VP_LAUNCH_CALLER_MARK=1"));
        EXPECT_FALSE(Contains(environment, std::string(variable) + "=" + std::to_string(uid_)));
        // rfind with position 0 matches only at the start, so this asks for a USER variable that
        // names someone other than root.
        EXPECT_TRUE(std::any_of(environment.begin(), environment.end(), [](const std::string& e) {
            return e.rfind("USER=", 0) == 0 && e != "USER=root";
        }));
        // A session of its own: no way back to the caller's terminal.
        EXPECT_EQ(std::to_string(pid), StatusField(pid, "NSsid"));
        EndProcess(process);
    }
}

TEST_F(LaunchTest, WithoutAnInvokingUserTheProgramRunsAsTheCaller) {
    // Three ways of having no other user to act for: no variable, a variable that names root, and
    // an elevated start, which as root needs no change of user.
    const struct {
        const char* sudoUid;
        LaunchFunction launch;
    } cases[] = {{nullptr, LaunchNonElevated}, {"0", LaunchNonElevated}, {nullptr, LaunchElevated}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sudoUid ? c.sudoUid : "unset");
        if (c.launch == LaunchElevated && ::geteuid() != 0) continue;  // needs pkexec otherwise
        EnvironmentOverride scope;
        scope.Set("SUDO_UID", c.sudoUid ? std::optional<std::string>(c.sudoUid) : std::nullopt);
        int process = -1;
        // A bare name this time, which has to be found through the search path.
        ASSERT_EQ(1, c.launch(u"sleep", u"30", nullptr, &process));
        const pid_t pid = PidOfPidfd(process);
        ASSERT_GT(pid, 0);
        // Only the first of the four ids, the real one, is compared.
        EXPECT_EQ(std::to_string(::geteuid()),
                  StatusField(pid, "Uid").substr(0, StatusField(pid, "Uid").find('\t')));
        EXPECT_TRUE(Contains(EnvironmentOf(pid), "VP_LAUNCH_CALLER_MARK=1"));
        EndProcess(process);
    }
}

TEST_F(LaunchTest, AnInvokingUserWithoutAnAccountStartsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to act on behalf of another user";
    const std::string out = dir_.File("out");
    const std::string script = dir_.Script("write.sh", "echo started > " + out);
    // The second begins with digits, so reading a number and ignoring the rest would accept it as
    // 12. The third is a number that fits an unsigned 32-bit id but is expected to have no
    // account.
    for (const char* uid : {"not-a-number", "12x", "3999999999"}) {
        SCOPED_TRACE(uid);
        EnvironmentOverride scope;
        scope.Set("SUDO_UID", uid);
        EXPECT_EQ(0, LaunchNonElevated(U16(script).c_str(), nullptr, nullptr, nullptr));
    }
    // One check after the loop is enough, since a start in any round would have created the same
    // file.
    EXPECT_TRUE(StaysAbsent(out));
}

// ---- the pidfd

TEST_F(LaunchTest, ThePidfdRefersToTheStartedProgramWhichIsNotTheCallersChild) {
    const std::string out = dir_.File("pid");
    // The shell writes its own process number and then becomes sleep by exec, which keeps the
    // number. File, pidfd and sleeping process therefore all have to name the same process.
    const std::string script = dir_.Script("pid.sh", "echo $$ > " + out + "; exec sleep 30");
    // Opened without close-on-exec, so a plain fork and exec would pass it on.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 3);
    for (LaunchFunction launch : {LaunchNonElevated, LaunchElevated}) {
        if (launch == LaunchElevated && ::geteuid() != 0) continue;
        // Without this the second round would read the number left by the first.
        std::filesystem::remove(out);
        int process = -1;
        ASSERT_EQ(1, launch(U16(script).c_str(), nullptr, nullptr, &process));
        auto written = WaitForFile(out);
        ASSERT_TRUE(written);
        const pid_t pid = PidOfPidfd(process);
        EXPECT_EQ(std::to_string(pid) + "\n", *written);
        // Nothing for the caller to reap.
        EXPECT_EQ(-1, ::waitpid(pid, nullptr, WNOHANG));
        // The error for a process that is not a child of the caller. A running child would have
        // given 0 at once because of WNOHANG.
        EXPECT_EQ(ECHILD, errno);
        // sleep opens files of its own while it starts (its libraries, right after the exec), and a busy
        // machine may take seconds to get there; what it inherited stays open for good. Once it sleeps it
        // has started.
        const std::vector<int> standard = {0, 1, 2};
        const auto asleep = [pid] {
            return StatusField(pid, "Name") == "sleep" && StatusField(pid, "State").rfind('S', 0) == 0;
        };
        // Waits at most 2000 times 10 ms, about 20 seconds. Running out of tries is no failure by
        // itself; the checks below then show what was different.
        for (int i = 0; i < 2000 && !(asleep() && OpenDescriptors(pid) == standard); ++i) ::usleep(10000);
        // Once the script has become sleep: the caller ignores SIGPIPE and holds a descriptor without
        // close-on-exec: neither reaches it.
        EXPECT_EQ("0000000000000000", StatusField(pid, "SigIgn"));
        EXPECT_EQ(standard, OpenDescriptors(pid));
        EndProcess(process);
    }
    ::close(inheritable);
}

TEST_F(LaunchTest, WithoutAProcessPointerNoDescriptorStaysOpen) {
    const std::string out = dir_.File("out");
    const std::string script = dir_.Script("write.sh", "echo started > " + out);
    // The caller's list before and after must be equal, so the launch may not leave a pidfd or
    // pipe end behind when nobody takes it.
    const auto before = OpenDescriptors(::getpid());
    ASSERT_EQ(1, LaunchNonElevated(U16(script).c_str(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(WaitForFile(out));
    EXPECT_EQ(before, OpenDescriptors(::getpid()));
}

TEST_F(LaunchTest, AProgramThatCannotStartGivesZeroAndNoPidfd) {
    const std::string plain = dir_.File("not-executable");
    // A working program whose only defect is the missing execute permission. Root is held up as
    // well, since Linux wants at least one execute bit even from root.
    std::filesystem::copy_file("/bin/sh", plain);
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read);
    const struct {
        std::string file;
        std::string directory;
    } cases[] = {
        {"/nonexistent/program", ""},
        {"no-such-program-anywhere", ""},
        {"/bin/true", dir_.File("missing-folder")},
        {plain, ""},
    };
    for (LaunchFunction launch : {LaunchNonElevated, LaunchElevated}) {
        if (launch == LaunchElevated && ::geteuid() != 0) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + " in " + c.directory);
            // Starts as a value that is neither -1 nor a likely result, so the check below proves
            // that the call wrote to it.
            int process = 7;
            EXPECT_EQ(0, launch(U16(c.file).c_str(), nullptr, U16(c.directory).c_str(), &process));
            EXPECT_EQ(-1, process);
        }
    }
}

// ---- parameters and working directory

TEST_F(LaunchTest, ParametersSplitByTheShellsQuotingRules) {
    // Quotes and backslashes work as in a shell, but nothing is expanded. In the last case the
    // escaped quote becomes a plain one, the backslash before n stays because it escapes nothing
    // inside double quotes, 'it''s' joins to its, and $HOME remains as written. The accented
    // letters arrive as UTF-8: U+00E9 as C3 A9.
    const struct {
        std::u16string parameters;
        std::string arguments;
    } cases[] = {
        {u"\"a b\" c", "[a b]\n[c]\n"},
        {u"'x  y'", "[x  y]\n"},
        {u"a\\ b", "[a b]\n"},
        {u"  one   two  ", "[one]\n[two]\n"},
        {u"\"\"", "[]\n"},
        {u"\"d\u00e9j\u00e0 vu\"", "[d\xC3\xA9j\xC3\xA0 vu]\n"},
        {u"a #b \"c d\"", "[a]\n[#b]\n[c d]\n"},  // no comments
        {u"#first x#y", "[#first]\n[x#y]\n"},
        {u"\"a\\\"b\\n\" 'it''s' $HOME", "[a\"b\\n]\n[its]\n[$HOME]\n"},
    };
    const std::string out = dir_.File("args");
    const std::string probe = ArgumentProbe("args");
    for (LaunchFunction launch : {LaunchNonElevated, LaunchElevated}) {
        if (launch == LaunchElevated && ::geteuid() != 0) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.arguments);
            std::filesystem::remove(out);
            ASSERT_EQ(1, launch(U16(probe).c_str(), c.parameters.c_str(), u"/", nullptr));
            // The probe prints its directory last, so the first case reads [a b], [c] and / on
            // three lines.
            EXPECT_EQ(c.arguments + "/\n", WaitForFile(out).value_or("(none)"));
        }
    }
}

TEST_F(LaunchTest, ParametersThatDoNotSplitStartNothing) {
    const std::string out = dir_.File("args");
    const std::string probe = ArgumentProbe("args");
    // An open double quote, an open single quote and a backslash with nothing behind it. The call
    // must fail rather than pass on a guess at the arguments.
    for (const char16_t* parameters : {u"\"open", u"'open", u"trailing\\"}) {
        EXPECT_EQ(0, LaunchNonElevated(U16(probe).c_str(), parameters, nullptr, nullptr));
    }
    EXPECT_TRUE(StaysAbsent(out));
}

TEST_F(LaunchTest, NullAndEmptyParametersAndDirectoryBehaveTheSame) {
    const std::string out = dir_.File("args");
    const std::string probe = ArgumentProbe("args");
    auto run = [&](const char16_t* parameters, const char16_t* directory) {
        std::filesystem::remove(out);
        EXPECT_EQ(1, LaunchNonElevated(U16(probe).c_str(), parameters, directory, nullptr));
        return WaitForFile(out).value_or("(none)");
    };
    auto compare = [&] {
        // The directory used when none is given is not spelled out here; the other four calls only
        // have to match this one.
        const std::string reference = run(nullptr, nullptr);
        EXPECT_EQ(std::string::npos, reference.find('['));  // no arguments at all
        EXPECT_EQ(reference, run(u"", nullptr));
        EXPECT_EQ(reference, run(u"   ", nullptr));
        EXPECT_EQ(reference, run(nullptr, u""));
        EXPECT_EQ(reference, run(u"", u""));
    };
    {
        // Ends with its block, so that failures of the second comparison are not labelled with
        // both texts.
        SCOPED_TRACE("as the caller");
        compare();
    }
    SCOPED_TRACE("on behalf of a user");
    if (auto why = BecomeOnBehalfOfUser(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
    compare();
}

TEST_F(LaunchTest, TheProgramRunsInTheGivenDirectoryAndFindsRelativePathsThere) {
    // The mode set right after this lets the unprivileged account enter the folder whatever the
    // umask is.
    std::filesystem::create_directory(dir_.File("work"));
    ::chmod(dir_.File("work").c_str(), 0755);
    const std::string out = dir_.File("cwd");
    dir_.Script("work/relative.sh", "pwd > " + out);
    auto check = [&] {
        std::filesystem::remove(out);
        // The script exists only in the work folder, so it starts only if the relative path is
        // resolved after the change of directory.
        ASSERT_EQ(1, LaunchNonElevated(u"./relative.sh", nullptr, U16(dir_.File("work")).c_str(), nullptr));
        EXPECT_EQ(dir_.File("work") + "\n", WaitForFile(out).value_or("(none)"));
    };
    check();
    if (auto why = BecomeOnBehalfOfUser(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
    check();
}

// ---- the size of the request handed to the user's session

TEST_F(LaunchTest, OnBehalfOfAUserTextsOf260UnitsOrMoreStartNothing) {
    if (auto why = BecomeOnBehalfOfUser(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
    // Scripts whose whole paths are 259 and 260 units long.
    const std::string prefix = dir_.Path() + "/";
    auto scriptOfLength = [&](std::size_t length, const std::string& out) {
        // Takes off the folder and the three characters of .sh: with a prefix of 20, a length of
        // 259 needs 236 letters.
        return dir_.Script(std::string(length - prefix.size() - 3, 'n') + ".sh",
                           "echo started > " + dir_.File(out));
    };
    const std::string fits = scriptOfLength(259, "fits");
    const std::string tooLong = scriptOfLength(260, "too-long");
    ASSERT_EQ(259u, fits.size());
    ASSERT_EQ(1, LaunchNonElevated(U16(fits).c_str(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(WaitForFile(dir_.File("fits")));

    const std::string probe = dir_.Script("p.sh", "echo started > " + dir_.File("probe"));
    const std::u16string units259(259, u'a');
    const std::u16string units260(260, u'a');
    // The slash and 259 letters make 260 units.
    const std::u16string folder260 = U16("/" + std::string(259, 'd'));
    int process = 7;
    EXPECT_EQ(0, LaunchNonElevated(U16(tooLong).c_str(), nullptr, nullptr, &process));
    EXPECT_EQ(-1, process);
    EXPECT_EQ(0, LaunchNonElevated(U16(probe).c_str(), units260.c_str(), nullptr, nullptr));
    EXPECT_EQ(0, LaunchNonElevated(U16(probe).c_str(), nullptr, folder260.c_str(), nullptr));
    EXPECT_TRUE(StaysAbsent(dir_.File("too-long")));
    // Has to be checked before the next launch, which uses the same probe with parameters that fit
    // and does create the file.
    EXPECT_TRUE(StaysAbsent(dir_.File("probe")));
    // 259 units of parameters still fit.
    EXPECT_EQ(1, LaunchNonElevated(U16(probe).c_str(), units259.c_str(), nullptr, nullptr));
    EXPECT_TRUE(WaitForFile(dir_.File("probe")));
}

TEST_F(LaunchTest, AsTheCallerLongTextsAreNoObstacle) {
    const std::string out = dir_.File("args");
    const std::string probe = ArgumentProbe("args");
    // Well above the 260 units refused in the previous test. No user is set here, so that limit
    // must not apply.
    const std::u16string parameters(400, u'a');
    ASSERT_EQ(1, LaunchNonElevated(U16(probe).c_str(), parameters.c_str(), u"/", nullptr));
    EXPECT_EQ("[" + std::string(400, 'a') + "]\n/\n", WaitForFile(out).value_or("(none)"));
}

TEST_F(LaunchTest, TextsThatAreNotWellFormedUtf16StartNothing) {
    const std::string out = dir_.File("args");
    const std::string probe = ArgumentProbe("args");
    // 0xD800 is the first half of a surrogate pair and needs a second half behind it, which the
    // letter b is not. The array carries its own terminating zero.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(0, LaunchNonElevated(U16(probe).c_str(), lone, nullptr, nullptr));
    EXPECT_EQ(0, LaunchNonElevated(lone, nullptr, nullptr, nullptr));
    // A null or empty program name is refused, whereas null or empty parameters and directories
    // are allowed.
    EXPECT_EQ(0, LaunchNonElevated(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, LaunchNonElevated(u"", nullptr, nullptr, nullptr));
    EXPECT_TRUE(StaysAbsent(out));
}

// ---- elevation through pkexec

// Runs LaunchElevated in a child that has become the unprivileged account, with a search path of only
// the given folder (where a stand-in for pkexec may wait), and gives its result.
class ElevationTest : public LaunchTest {
protected:
    int LaunchElevatedAsUser(const std::string& searchPath, const std::string& program,
                             const char16_t* parameters, const char16_t* directory) {
        // A change of user cannot be taken back, so it happens in a child. The child's exit status
        // carries the result: 0 or 1 from LaunchElevated, 99 when the change of user failed, and
        // -1 is returned when the child did not exit normally.
        pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, because after setuid the process no longer has the right to
            // change it. _exit ends the child without running the exit handlers and flushing the
            // buffers it copied from the test program.
            if (::setgid(uid_) != 0 || ::setuid(uid_) != 0) ::_exit(99);
            ::setenv("PATH", searchPath.c_str(), 1);
            ::_exit(LaunchElevated(U16(program).c_str(), parameters, directory, nullptr));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void SetUp() override {
        LaunchTest::SetUp();
        // Called for uid_ and for the reasons to skip. The variable it sets is removed again on
        // the next line, since the child is to be the user itself and not root acting for one.
        if (auto why = BecomeOnBehalfOfUser(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
        env_.Set("SUDO_UID", std::nullopt);
        // Each folder serves as a whole search path: one with a pkexec that agrees, one with a
        // pkexec that declines, one with none.
        for (const char* folder : {"accept", "decline", "empty"}) {
            std::filesystem::create_directory(dir_.File(folder));
            ::chmod(dir_.File(folder).c_str(), 0755);
        }
        // Stand-ins for pkexec: one that the user answers with yes (it becomes the program), one with no.
        dir_.Script("accept/pkexec", "printf '%s\\n' \"$@\" > " + dir_.File("pkexec-args") +
                                         "; [ \"$1\" = --keep-cwd ] && shift; exec \"$@\"");
        // 126 is the status pkexec gives when the user dismisses the prompt. The pause puts that
        // answer after the start of pkexec, so a launch that did not wait for it would report
        // success. sleep needs its full path because the search path holds only this folder.
        dir_.Script("decline/pkexec", "/bin/sleep 0.2; exit 126");
        // id is named by its full path for the same reason; pwd and printf are built into the
        // shell.
        probe_ = dir_.Script("target.sh",
                             "r=$({ /usr/bin/id -u; pwd; for a; do printf '[%s]\\n' \"$a\"; done; }); "
                             "printf '%s\\n' \"$r\" > " +
                                 out_);
    }

    // dir_ belongs to the base class and is therefore constructed before this initialiser uses it.
    const std::string out_ = dir_.File("target");
    std::string probe_;
};

TEST_F(ElevationTest, AnsweredPromptStartsTheProgramWithItsArgumentsAndDirectory) {
    EXPECT_EQ(1, LaunchElevatedAsUser(dir_.File("accept"), probe_, u"\"a b\" c", u"/"));
    // The stand-in runs as the caller; the real pkexec would switch to root here.
    EXPECT_EQ(std::to_string(uid_) + "\n/\n[a b]\n[c]\n", WaitForFile(out_).value_or("(none)"));
    // The parameters reach pkexec already split, one argument each, and --keep-cwd asks it to stay
    // in the directory that was set.
    EXPECT_EQ("--keep-cwd\n" + probe_ + "\na b\nc\n",
              WaitForFile(dir_.File("pkexec-args")).value_or("(none)"));
}

TEST_F(ElevationTest, DeclinedPromptGivesZeroAndStartsNothing) {
    EXPECT_EQ(0, LaunchElevatedAsUser(dir_.File("decline"), probe_, nullptr, nullptr));
    EXPECT_TRUE(StaysAbsent(out_));
}

TEST_F(ElevationTest, WithoutPkexecNothingStarts) {
    // The search path holds an empty folder, so there is no pkexec to find, and the program must
    // not be started without elevation instead.
    EXPECT_EQ(0, LaunchElevatedAsUser(dir_.File("empty"), probe_, nullptr, nullptr));
    EXPECT_TRUE(StaysAbsent(out_));
}

// ---- the user's systemd user manager

// True when the process listening on the socket at `path` is systemd: the launch tests of another
// suite on this machine put stand-in managers at the same place for a while.
bool SystemdListensOn(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool connected = fd >= 0 &&
                           ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                           ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    if (fd >= 0) ::close(fd);
    return connected && StatusField(peer.pid, "Name") == "systemd";
}

// Some account other than root whose user manager listens, if any.
std::optional<uid_t> UserWithManager() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/user", error)) {
        const std::string name = entry.path().filename();
        if (name == "0" || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (SystemdListensOn(entry.path() / "systemd/private")) return std::stoul(name);
    }
    return std::nullopt;
}

TEST_F(LaunchTest, WithAUserManagerTheProgramRunsAsATransientUnitOfThatUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to act on behalf of another user";
    auto uid = UserWithManager();
    if (!uid) GTEST_SKIP() << "skipped: no systemd user manager runs for an account other than root here";
    // The account found replaces the usual unprivileged one, which need not have a manager.
    env_.Set("SUDO_UID", std::to_string(*uid));
    int process = -1;
    ASSERT_EQ(1, LaunchNonElevated(u"/bin/sleep", u"30", nullptr, &process));
    const pid_t pid = PidOfPidfd(process);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(std::to_string(*uid), StatusField(pid, "Uid").substr(0, StatusField(pid, "Uid").find('\t')));
    std::ifstream cgroup("/proc/" + std::to_string(pid) + "/cgroup");
    std::string groups((std::istreambuf_iterator<char>(cgroup)), std::istreambuf_iterator<char>());
    // The control group path contains the name of the unit, which shows that the manager started
    // the program and not the caller directly.
    EXPECT_NE(std::string::npos, groups.find("app-tovahook-")) << groups;
    EndProcess(process);
    // A program the manager cannot start is a failure, not a fallback start as the user.
    EXPECT_EQ(0, LaunchNonElevated(u"/bin/true", nullptr, u"/nonexistent-folder", nullptr));
}

}  // namespace
