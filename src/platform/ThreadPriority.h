#pragma once

#include <sys/types.h>

enum class ThreadPriority { Normal, AboveNormal, Highest };

// Best effort: applied where the system permits it, silently kept otherwise.
void SetCurrentThreadPriority(ThreadPriority priority);
void SetThreadPriority(pid_t thread, ThreadPriority priority);
