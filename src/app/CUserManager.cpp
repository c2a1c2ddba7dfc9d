#include "app/CUserManager.h"

#include <QRegularExpression>
#include <set>

#include "app/PasswordCipher.h"
#include "app/ProfileStore.h"
#include "platform/UserInfo.h"

namespace {

const QString kUserSection = QStringLiteral("FTP_User");
const QString kCount = QStringLiteral("Count");

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Slot numbers 1..count that have a "User%d" key, in ascending order. Walking the stored keys instead
// of every number keeps a damaged, huge "Count" from turning into billions of look-ups.
std::vector<int> StoredSlots(const ProfileStore& store, int count) {
    static const QRegularExpression slotKey(QStringLiteral("^User([1-9][0-9]{0,9})$"));
    std::set<int> slotNumbers;
    for (const QString& key : store.Keys(kUserSection)) {
        const QRegularExpressionMatch match = slotKey.match(key);
        if (!match.hasMatch()) continue;
        const long long slot = match.captured(1).toLongLong();
        if (slot <= count) slotNumbers.insert(int(slot));
    }
    return {slotNumbers.begin(), slotNumbers.end()};
}

}  // namespace

std::optional<CUserConfigure> CUserManager::LoadUser(const QString& name, const QString& defaultHome) const {
    if (name.isEmpty()) return std::nullopt;
    CUserConfigure user;
    user.userName = name;
    const QString stored = store_.GetString(name, QStringLiteral("PASS"));
    const QString decoded = DecodePassword(stored);
    user.password = decoded.isEmpty() ? stored : decoded;
    user.homeFolder = store_.GetString(name, QStringLiteral("HOME_DIR"), defaultHome);
    user.disabled = store_.GetInt(name, QStringLiteral("DISABLED"), 0);
    user.download = store_.GetInt(name, QStringLiteral("DOWNLOAD"), 1);
    user.upload = store_.GetInt(name, QStringLiteral("UPLOAD"), 0);
    user.rename = store_.GetInt(name, QStringLiteral("RENAME"), 0);
    user.remove = store_.GetInt(name, QStringLiteral("DELETE"), 0);
    user.create = store_.GetInt(name, QStringLiteral("CREATE"), 0);
    return user;
}

void CUserManager::LoadUsers() {
    const QString defaultHome = HomeFolder();
    const int count = store_.GetInt(kUserSection, kCount, 0);
    std::vector<CUserConfigure> loaded;
    if (count >= 1) {
        for (int slot : StoredSlots(store_, count)) {
            const QString name = store_.GetString(kUserSection, QStringLiteral("User%1").arg(slot));
            if (auto user = LoadUser(name, defaultHome)) loaded.push_back(std::move(*user));
        }
    }
    std::lock_guard guard(lock_);
    users_ = std::move(loaded);
}

void CUserManager::SaveUsers() {
    const std::vector<CUserConfigure> users = Users();
    store_.DeleteSection(kUserSection);
    store_.WriteInt(kUserSection, kCount, int(users.size()));
    int slot = 1;
    for (const CUserConfigure& user : users) {
        store_.WriteString(kUserSection, QStringLiteral("User%1").arg(slot++), user.userName);
        const QString& section = user.userName;
        store_.WriteString(section, QStringLiteral("PASS"), EncodePassword(user.password));
        store_.WriteString(section, QStringLiteral("HOME_DIR"), user.homeFolder);
        store_.WriteInt(section, QStringLiteral("DISABLED"), user.disabled);
        store_.WriteInt(section, QStringLiteral("DOWNLOAD"), user.download);
        store_.WriteInt(section, QStringLiteral("UPLOAD"), user.upload);
        store_.WriteInt(section, QStringLiteral("RENAME"), user.rename);
        store_.WriteInt(section, QStringLiteral("DELETE"), user.remove);
        store_.WriteInt(section, QStringLiteral("CREATE"), user.create);
    }
    store_.Flush();
}

void CUserManager::UpdateUser(const CUserConfigure& user) {
    std::lock_guard guard(lock_);
    for (CUserConfigure& existing : users_) {
        if (SameName(existing.userName, user.userName)) {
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
