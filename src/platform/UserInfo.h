#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

// Facts about the signed-in user and the machine.
QString LoginName();        // the user's login name
QString HomeFolder();       // $HOME
QString ComputerName();     // the host name's first label, as it is
QString DocumentsParent();  // the folder that holds the user's documents folder; $HOME when that
                            // folder is missing or is $HOME itself
// The lowest port this process may listen on: 0 for root, otherwise the system's
// net.ipv4.ip_unprivileged_port_start (1024 unless an administrator changed it).
int FirstUnprivilegedPort();

// A folder where this process keeps the user's files ($HOME, $XDG_CONFIG_HOME, $XDG_CACHE_HOME,
// $XDG_DATA_HOME, $XDG_RUNTIME_DIR), when one belongs to another user: for example root started with
// a user's environment (sudo -E). Whatever this process made there would belong to it, and the user
// could no longer change it. A folder not made yet counts as the nearest existing folder above it.
struct ForeignFolder {
    QString path;  // the folder as named by the environment
    uid_t owner;
    QString ownerName;  // the owner's login name, or the number when the account has none
};
std::optional<ForeignFolder> ForeignUserFolder();
