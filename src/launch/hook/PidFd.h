#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace tovahook {

// A pidfd of a process (-1 with errno on failure). Called through syscall: the C library's header for
// it declares the function without C linkage.
inline int OpenPidFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace tovahook
