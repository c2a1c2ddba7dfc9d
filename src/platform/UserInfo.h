#pragma once

#include <QString>

// Facts about the signed-in user and the machine.
QString LoginName();        // the user's login name
QString HomeFolder();       // $HOME
QString ComputerName();     // the host name's first label, as it is
QString DocumentsParent();  // the folder that holds the user's documents folder; $HOME when that
                            // folder is missing or is $HOME itself
// The lowest port this process may listen on: 0 for root, otherwise the system's
// net.ipv4.ip_unprivileged_port_start (1024 unless an administrator changed it).
int FirstUnprivilegedPort();
