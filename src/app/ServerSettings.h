#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "common/CUserConfigure.h"

class ProfileStore;

// The program's settings by name and type; the one place that knows their sections and keys:
//   "Config"      "HOME_DIR" (text: the shared folder), "HTTP_PORT" (integer, 0 = not chosen yet)
//   "FTP_User"    "Count" (integer), "User1" ... "User<Count>" (text: account names; empty = empty slot)
//   <user name>   "PASS" (enciphered password), "HOME_DIR" (text), "DISABLED", "DOWNLOAD", "UPLOAD",
//                 "RENAME", "DELETE", "CREATE" (integers)
// Every write goes to disk at once and returns false when it could not be written.
class ServerSettings {
public:
    explicit ServerSettings(ProfileStore& store) : store_(store) {}

    QString FilePath() const;

    // 0 when none is chosen yet or the stored value is not a port.
    uint16_t HttpPort() const;
    bool SetHttpPort(uint16_t port);
    // Empty when none is set.
    QString SharedFolder() const;
    bool SetSharedFolder(const QString& folder);

    // The accounts in slot order. Empty slots are skipped; a missing "HOME_DIR" is `defaultHome`, a
    // missing right takes its stored default (download allowed, the rest denied).
    std::vector<CUserConfigure> Accounts(const QString& defaultHome) const;
    // Rewrites "FTP_User" and each account's section; sections of accounts no longer listed stay.
    bool SetAccounts(const std::vector<CUserConfigure>& accounts);

    // Uninstall: deletes "Config", "FTP_User" and every account's section (any section holding a "PASS",
    // listed or left over from an account removed earlier), so no enciphered password stays behind.
    bool RemoveAll();

private:
    std::vector<int> StoredSlots(int count) const;
    CUserConfigure Account(const QString& name, const QString& defaultHome) const;

    ProfileStore& store_;
};
