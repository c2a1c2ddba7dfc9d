/*
 * Maps priorities to nice values, where lower means more processor time, and applies them to a
 * single thread: Linux takes a thread id for PRIO_PROCESS. Raising priority usually needs a
 * privilege, and a refusal is ignored.
 */
#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

int NiceValue(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::AboveNormal:
            return -1;
        case ThreadPriority::Highest:
            return -2;
        case ThreadPriority::Normal:
            break;
    }
    return 0;
}

}  // namespace

void SetThreadPriority(pid_t thread, ThreadPriority priority) {
    ::setpriority(PRIO_PROCESS, id_t(thread), NiceValue(priority));
}

void SetCurrentThreadPriority(ThreadPriority priority) {
    SetThreadPriority(::gettid(), priority);
}
