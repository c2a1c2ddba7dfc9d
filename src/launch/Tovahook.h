/* The launch library: starts a program elevated, or from a process that runs as root on behalf of an
 * ordinary user, as that user.
 *
 * Exported functions (the library exports these two and nothing else):
 *
 *   int LaunchElevated(file, parameters, directory, process)
 *     Starts the program as root. A caller that is root already starts it directly; any other caller
 *     starts it through pkexec and waits for the user's answer to its prompt. Returns 0 when the user
 *     declines, when pkexec is missing or when the program cannot be started.
 *
 *   int LaunchNonElevated(file, parameters, directory, process)
 *     When the caller runs as root on behalf of an ordinary user (it was started through sudo or pkexec:
 *     SUDO_UID or PKEXEC_UID names that user), the program runs as that user, in that user's session: the
 *     user's systemd user manager starts it as a transient unit, or, where no user manager runs, a child
 *     drops to that user's uid, gid and groups with an environment built for that user. On this path
 *     each text of 260 UTF-16 units or more makes the call fail before anything starts. In every other
 *     case (not root, or root with no invoking user) the program is started directly as the caller.
 *
 * Arguments of both:
 *   file        the program: a path, or a name looked up in PATH; zero-terminated UTF-16; required.
 *   parameters  its command line, split into arguments by the shell's quoting rules ("a b" 'c d' e\ f);
 *               zero-terminated UTF-16, or null. Null and empty text mean the same: no arguments.
 *   directory   the working directory of the program; zero-terminated UTF-16, or null (or empty) for the
 *               caller's own.
 *   process     null, or where the call stores a pidfd of the started program (-1 when none could be
 *               had). The caller owns it and closes it. The program is not a child of the caller: wait
 *               for its end by polling the pidfd for readability.
 *
 * Both return 1 when the program was started (its exec succeeded) and 0 otherwise. Neither prints an
 * error text.
 */
#ifndef LAUNCH_TOVAHOOK_H
#define LAUNCH_TOVAHOOK_H

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

int LaunchElevated(const char16_t* file, const char16_t* parameters, const char16_t* directory, int* process);
int LaunchNonElevated(const char16_t* file, const char16_t* parameters, const char16_t* directory,
                      int* process);

#ifdef __cplusplus
}
#endif

#endif
