#pragma once

#include <sys/types.h>

#include <string>

namespace tovahook {

// Connects to the private socket of the systemd user manager of the account `uid`, whose session
// folder is `runtimeDir`, within `timeoutMs`. The folders on the way belong to that user, so a root
// caller must not take any path there on trust: each folder is opened without following a link and must
// be the user's, the socket must be the user's own, and the process that listens on it must run as the
// user (a link put in place meanwhile could lead to root's manager or another user's). A connected,
// non-blocking socket, or -1.
int ConnectToUserManager(uid_t uid, const std::string& runtimeDir, int timeoutMs);

}  // namespace tovahook
