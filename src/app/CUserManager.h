#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <vector>

#include "common/CUserConfigure.h"

class ProfileStore;

// The table of login accounts and its lock. Loaded from and saved to the settings: section
// "FTP_User" lists the names in numbered slots, each account keeps its fields in a section of its
// own name. Sections of removed or renamed accounts stay where they are.
class CUserManager {
public:
    explicit CUserManager(ProfileStore& store) : store_(store) {}

    // Fills the table from the settings (done once, before any connection can use accounts).
    void LoadUsers();
    // Rewrites "FTP_User" and every account's section from the table.
    void SaveUsers();
    // Overwrites the first account of the same name (ignoring case), or appends the record.
    void UpdateUser(const CUserConfigure& user);
    // Removes the first account of that name (ignoring case); false when none matched.
    bool RemoveUser(const QString& userName);

    bool IsEmpty() const;
    std::optional<CUserConfigure> FirstUser() const;
    std::vector<CUserConfigure> Users() const;

private:
    std::optional<CUserConfigure> LoadUser(const QString& name, const QString& defaultHome) const;

    ProfileStore& store_;
    mutable std::mutex lock_;
    std::vector<CUserConfigure> users_;
};
