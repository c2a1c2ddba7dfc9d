/*
 * Starts a program through two forks: the caller forks an intermediate process, which forks the
 * program and exits, so the program is not the caller's child. A close-on-exec pipe tells the
 * intermediate whether the exec succeeded, and a socket pair carries one byte and, when wanted, a
 * pidfd back to Start. If the plan names an elevator, the intermediate also waits until that
 * process has turned into the target. Start lays out the argument and environment arrays before
 * the first fork and reaps the intermediate before returning.
 */
#include "launch/hook/ChildStarter.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "launch/hook/PidFd.h"

extern char** environ;

namespace tovahook {

namespace {

// Everything the forked processes use is laid out before the fork: after it only async-signal-safe
// calls run.
struct Prepared {
    std::vector<char*> argv;
    std::vector<char*> envp;
    char* const* environment = nullptr;
    std::string elevatorComm;  // the name the elevator's process carries until it execs the target
};

// The result borrows the characters of the texts, which must outlive it unchanged; execve needs
// the null pointer at the end.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const auto& text : texts) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

// "/proc/<pid>/comm" without allocating.
void CommPath(pid_t pid, char (&out)[48]) {
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are copied back in reverse: 407 is stored as 7, 0, 4.
    do {
        digits[count++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0);
    std::strcpy(out, "/proc/");
    std::size_t at = std::strlen(out);
    while (count > 0) out[at++] = digits[--count];
    std::strcpy(out + at, "/comm");
}

[[noreturn]] void FailChild(int errorPipe) {
    // Saved first, since the write may change errno. The process then leaves by _exit, so exit
    // handlers and unflushed output copied from the caller do not run here.
    int error = errno;
    ssize_t ignored = ::write(errorPipe, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// The kernel's own form of a signal action, for the signals the C library will not set.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

void ResetSignalInKernel(int signal) {
    // The kernel compares the size passed last with that of its own mask, which is smaller than
    // the C library's sigset_t.
    const KernelSigaction standard{SIG_DFL, 0, nullptr, 0};
    ::syscall(SYS_rt_sigaction, signal, &standard, nullptr, sizeof standard.mask);
}

[[noreturn]] void RunProgram(const StartPlan& plan, const Prepared& prepared, int errorPipe) {
    // Blocked and ignored signals survive an exec, so both are reset here, or the program would
    // inherit them from the caller.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        // The C library keeps two real-time signals for itself and refuses them; a caller that ignores them
        // would hand that on through the exec, so the kernel is asked directly.
        if (::sigaction(signal, &standard, nullptr) != 0) ResetSignalInKernel(signal);
    }

    if (plan.user != nullptr) {
        const InvokingUser& user = *plan.user;
        // The order matters: setting the groups and the gid needs root's rights, which setuid
        // gives up for good.
        if (::setsid() < 0 || ::setgroups(user.Groups().size(), user.Groups().data()) != 0 ||
            ::setgid(user.Gid()) != 0 || ::setuid(user.Uid()) != 0) {
            FailChild(errorPipe);
        }
    }
    // Entered after the change of user, so that user's permissions decide. The descriptors from 3
    // up are then marked close-on-exec, not closed, because the error pipe must still work if
    // execve fails.
    if (!plan.directory.empty() && ::chdir(plan.directory.c_str()) != 0) FailChild(errorPipe);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(plan.program.c_str(), prepared.argv.data(), prepared.environment);
    FailChild(errorPipe);
}

// Waits until the elevator has become the target program (true) or has ended (true only when it did
// not end with 126 or 127, which is how it reports a declined or refused authorisation).
bool AwaitElevation(pid_t child, int pidfd, const std::string& elevatorComm) {
    // Needs the elevator's own exec to have succeeded already: before that, comm still holds the
    // caller's name, which would pass for the target.
    char commPath[48];
    CommPath(child, commPath);
    for (;;) {
        struct pollfd watch = {pidfd, POLLIN, 0};
        // The pidfd turns readable only when the process ends; an exec gives no such event, so the
        // name is looked at after each 25 ms without one.
        int ready = ::poll(&watch, 1, 25);
        if (ready > 0) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            if (!WIFEXITED(status)) return false;
            // A short program can run and end between two looks at the name, so an end with status
            // 0, for example, counts as started.
            return WEXITSTATUS(status) != 126 && WEXITSTATUS(status) != 127;
        }
        int fd = ::open(commPath, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char comm[32] = {};
        ssize_t length = ::read(fd, comm, sizeof comm - 1);
        ::close(fd);
        if (length <= 0) continue;
        if (comm[length - 1] == '\n') comm[length - 1] = '\0';
        if (std::strcmp(comm, elevatorComm.c_str()) != 0) return true;
    }
}

[[noreturn]] void Report(int socket, bool started, int pidfd) {
    char byte = started ? 1 : 0;
    struct iovec part = {&byte, 1};
    struct msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The receiver gets its own duplicate of the descriptor, which stays open after this process
    // exits.
    if (pidfd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &pidfd, sizeof(int));
    }
    while (::sendmsg(socket, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::_exit(0);
}

// The intermediate process: forks the program, reports the outcome and a pidfd, and exits.
[[noreturn]] void RunIntermediate(const StartPlan& plan, const Prepared& prepared, int socket,
                                  bool wantProcess) {
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) Report(socket, false, -1);
    pid_t child = ::fork();
    if (child < 0) Report(socket, false, -1);
    if (child == 0) {
        ::close(errorPipe[0]);
        RunProgram(plan, prepared, errorPipe[1]);
    }
    ::close(errorPipe[1]);
    // The child is not reaped yet, so its pid cannot have been reused.
    int pidfd = OpenPidFd(child);
    // A successful exec closes the last write end and the read returns 0; a failed one delivers
    // its errno. The write end here had to be closed first, or the read would not end.
    int error = 0;
    ssize_t length;
    while ((length = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (length != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        Report(socket, false, -1);
    }
    bool started = true;
    // The pidfd is required because poll ignores a negative descriptor, and the end of the
    // elevator would go unnoticed.
    if (!plan.elevator.empty()) started = pidfd >= 0 && AwaitElevation(child, pidfd, prepared.elevatorComm);
    Report(socket, started, started && wantProcess ? pidfd : -1);
}

}  // namespace

bool ChildStarter::Start(const StartPlan& plan, int* process) {
    if (process != nullptr) *process = -1;
    Prepared prepared;
    prepared.argv = Pointers(plan.arguments);
    if (plan.environment != nullptr) {
        prepared.envp = Pointers(*plan.environment);
        prepared.environment = prepared.envp.data();
    } else {
        prepared.environment = environ;
    }
    if (!plan.elevator.empty()) {
        auto slash = plan.program.rfind('/');
        // The kernel keeps 15 characters of a process name, so a longer one is cut to match;
        // "/usr/bin/pkexec" gives "pkexec".
        prepared.elevatorComm = plan.program.substr(slash == std::string::npos ? 0 : slash + 1, 15);
    }

    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    pid_t intermediate = ::fork();
    if (intermediate < 0) {
        ::close(sockets[0]);
        ::close(sockets[1]);
        return false;
    }
    if (intermediate == 0) {
        ::close(sockets[0]);
        RunIntermediate(plan, prepared, sockets[1], process != nullptr);
    }
    ::close(sockets[1]);

    char byte = 0;
    struct iovec part = {&byte, 1};
    struct msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t length;
    // Blocks until the outcome is known, which with an elevator includes the user's answer. The
    // flag keeps the received pidfd from leaking into programs started by other threads.
    while ((length = ::recvmsg(sockets[0], &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    ::close(sockets[0]);
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {
    }

    int pidfd = -1;
    if (length > 0) {
        for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
                std::memcpy(&pidfd, CMSG_DATA(header), sizeof(int));
            }
        }
    }
    // An intermediate that dies without reporting closes its socket, so the length is 0 and the
    // start counts as failed.
    bool started = length == 1 && byte == 1;
    if (started && process != nullptr) {
        *process = pidfd;
    } else if (pidfd >= 0) {
        ::close(pidfd);
    }
    return started;
}

}  // namespace tovahook
