#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <vector>

#include "common/CUserConfigure.h"

class ServerSettings;

// The table of login accounts and its lock. Loaded from and saved to the settings' accounts;
// sections of removed or renamed accounts stay where they are.
class CUserManager {
public:
    explicit CUserManager(ServerSettings& settings) : settings_(settings) {}

    // Fills the table from the settings (done once, before any connection can use accounts).
    void LoadUsers();
    // Rewrites the stored accounts from the table; false when the settings could not be written.
    bool SaveUsers();
    // Overwrites the first account of the same name (ignoring case), or appends the record.
    void UpdateUser(const CUserConfigure& user);
    // Removes the first account of that name (ignoring case); false when none matched.
    bool RemoveUser(const QString& userName);

    bool IsEmpty() const;
    std::optional<CUserConfigure> FirstUser() const;
    std::vector<CUserConfigure> Users() const;

private:
    ServerSettings& settings_;
    mutable std::mutex lock_;
    std::vector<CUserConfigure> users_;
};
