#pragma once

#include <QString>

// One login account. A record made here allows everything; records loaded from the settings take
// the stored rights (download allowed, the rest denied when missing).
struct CUserConfigure {
    QString userName;  // matched ignoring case
    QString password;  // plain text in memory
    int disabled = 0;
    QString homeFolder;
    int download = 1;
    int upload = 1;
    int rename = 1;
    int remove = 1;  // "DELETE"
    int create = 1;

    bool operator==(const CUserConfigure&) const = default;
};
