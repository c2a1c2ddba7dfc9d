/*
 * Keeps the login accounts in memory under one mutex; readers get copies, and edits reach the
 * settings only when SaveUsers is called.
 */
#include "app/CUserManager.h"

#include "app/ServerSettings.h"
#include "platform/UserInfo.h"

namespace {

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

void CUserManager::LoadUsers() {
    // The settings are read before the lock is taken, so it is held only for the move.
    std::vector<CUserConfigure> loaded = settings_.Accounts(HomeFolder());
    std::lock_guard guard(lock_);
    users_ = std::move(loaded);
}

bool CUserManager::SaveUsers() {
    // Users() takes and releases the lock itself; the mutex is not recursive, so holding it here
    // would deadlock.
    return settings_.SetAccounts(Users());
}

void CUserManager::UpdateUser(const CUserConfigure& user) {
    std::lock_guard guard(lock_);
    for (CUserConfigure& existing : users_) {
        if (SameName(existing.userName, user.userName)) {
            // The whole record is replaced, name included: updating "Alice" with "alice" leaves
            // "alice".
            existing = user;
            return;
        }
    }
    users_.push_back(user);
}

bool CUserManager::RemoveUser(const QString& userName) {
    std::lock_guard guard(lock_);
    for (auto it = users_.begin(); it != users_.end(); ++it) {
        if (SameName(it->userName, userName)) {
            users_.erase(it);
            return true;
        }
    }
    return false;
}

bool CUserManager::IsEmpty() const {
    std::lock_guard guard(lock_);
    return users_.empty();
}

std::optional<CUserConfigure> CUserManager::FirstUser() const {
    std::lock_guard guard(lock_);
    if (users_.empty()) return std::nullopt;
    return users_.front();
}

std::vector<CUserConfigure> CUserManager::Users() const {
    std::lock_guard guard(lock_);
    return users_;
}
