/*
 * Turns typed getters and setters into reads and writes of text and integer keys in a ProfileStore
 * held by reference. No value is cached: a getter asks the store again, and a setter puts its
 * values into the store, then returns the result of a single Flush. Accounts are spread over an
 * index section, which maps slot numbers to names, and one section per name; Accounts joins the
 * two through StoredSlots and Account. An account's section is recognised by its "PASS" key,
 * whether or not the index lists it.
 */
#include "app/ServerSettings.h"

#include <QRegularExpression>
#include <set>

#include "app/PasswordCipher.h"
#include "app/ProfileStore.h"

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kNotifyReceived = QStringLiteral("NOTIFY_RECEIVED");
const QString kHomeDir = QStringLiteral("HOME_DIR");
const QString kHttpPort = QStringLiteral("HTTP_PORT");
const QString kThumbnailCache = QStringLiteral("THUMBNAIL_CACHE");
const QString kThumbnailCacheMib = QStringLiteral("THUMBNAIL_CACHE_MIB");
constexpr int kDefaultThumbnailCacheMib = 256;

const QString kInternetDiscovery = QStringLiteral("INTERNET_DISCOVERY");
const QString kXmppAutoSignIn = QStringLiteral("XMPP_AUTO_SIGNIN");
const QString kXmppJid = QStringLiteral("XMPP_JID");
const QString kXmppPassSave = QStringLiteral("XMPP_PASS_SAVE");
const QString kXmppPass = QStringLiteral("XMPP_PASS");
const QString kXmppHost = QStringLiteral("XMPP_HOST");
const QString kXmppCaFile = QStringLiteral("XMPP_CA_FILE");

const QString kUserSection = QStringLiteral("FTP_User");
const QString kCount = QStringLiteral("Count");

const QString kPass = QStringLiteral("PASS");
const QString kDisabled = QStringLiteral("DISABLED");
const QString kDownload = QStringLiteral("DOWNLOAD");
const QString kUpload = QStringLiteral("UPLOAD");
const QString kRename = QStringLiteral("RENAME");
const QString kDelete = QStringLiteral("DELETE");
const QString kCreate = QStringLiteral("CREATE");

// Slots count from 1, so slot 1 gives "User1". StoredSlots parses the same form, so the two must
// change together.
QString SlotKey(int slot) {
    return QStringLiteral("User%1").arg(slot);
}

}  // namespace

QString ServerSettings::FilePath() const {
    return store_.FilePath();
}

uint16_t ServerSettings::HttpPort() const {
    const int port = store_.GetInt(kConfig, kHttpPort, 0);
    // The range is checked on the int before narrowing: a stored 65616 would otherwise wrap to
    // port 80, whereas it now yields 0.
    return port >= 1 && port <= 65535 ? uint16_t(port) : 0;
}

bool ServerSettings::SetHttpPort(uint16_t port) {
    store_.WriteInt(kConfig, kHttpPort, port);
    return store_.Flush();
}

QString ServerSettings::SharedFolder() const {
    return store_.GetString(kConfig, kHomeDir);
}

bool ServerSettings::SetSharedFolder(const QString& folder) {
    store_.WriteString(kConfig, kHomeDir, folder);
    return store_.Flush();
}

bool ServerSettings::ThumbnailCache() const {
    return store_.GetInt(kConfig, kThumbnailCache, 1) != 0;
}

bool ServerSettings::SetThumbnailCache(bool on) {
    store_.WriteInt(kConfig, kThumbnailCache, on ? 1 : 0);
    return store_.Flush();
}

int ServerSettings::ThumbnailCacheMib() const {
    const int mib = store_.GetInt(kConfig, kThumbnailCacheMib, kDefaultThumbnailCacheMib);
    // SetThumbnailCacheMib stores its argument unchecked, so the lower bound is kept here: a
    // stored 0 or -5 reads as 256.
    return mib > 0 ? mib : kDefaultThumbnailCacheMib;
}

bool ServerSettings::SetThumbnailCacheMib(int mib) {
    store_.WriteInt(kConfig, kThumbnailCacheMib, mib);
    return store_.Flush();
}

bool ServerSettings::InternetDiscovery() const {
    return store_.GetInt(kConfig, kInternetDiscovery, 0) != 0;
}

bool ServerSettings::NotifyOnReceive() const {
    return store_.GetInt(kConfig, kNotifyReceived, 0) != 0;
}

bool ServerSettings::SetNotifyOnReceive(bool on) {
    store_.WriteInt(kConfig, kNotifyReceived, on ? 1 : 0);
    return store_.Flush();
}

bool ServerSettings::SetInternetDiscovery(bool on) {
    store_.WriteInt(kConfig, kInternetDiscovery, on ? 1 : 0);
    return store_.Flush();
}

bool ServerSettings::XmppAutoSignIn() const {
    return store_.GetInt(kConfig, kXmppAutoSignIn, 0) != 0;
}

bool ServerSettings::SetXmppAutoSignIn(bool on) {
    store_.WriteInt(kConfig, kXmppAutoSignIn, on ? 1 : 0);
    return store_.Flush();
}

QString ServerSettings::XmppJid() const {
    return store_.GetString(kConfig, kXmppJid);
}

bool ServerSettings::XmppPassSave() const {
    return store_.GetInt(kConfig, kXmppPassSave, 1) != 0;
}

QString ServerSettings::XmppStoredPassword() const {
    return store_.GetString(kConfig, kXmppPass);
}

QString ServerSettings::XmppHost() const {
    return store_.GetString(kConfig, kXmppHost);
}

QString ServerSettings::XmppCaFile() const {
    return store_.GetString(kConfig, kXmppCaFile);
}

bool ServerSettings::SetXmppAccount(const QString& jid, bool passSave, const QString& password,
                                    bool autoSignIn) {
    store_.WriteString(kConfig, kXmppJid, jid);
    store_.WriteInt(kConfig, kXmppPassSave, passSave ? 1 : 0);
    // Empty text is written instead of leaving the key alone, since a password stored earlier
    // would otherwise remain after saving is turned off.
    store_.WriteString(kConfig, kXmppPass,
                       passSave && !password.isEmpty() ? EncodePassword(password) : QString());
    store_.WriteInt(kConfig, kXmppAutoSignIn, autoSignIn ? 1 : 0);
    return store_.Flush();
}

bool ServerSettings::SetXmppJid(const QString& jid) {
    store_.WriteString(kConfig, kXmppJid, jid);
    return store_.Flush();
}

bool ServerSettings::SetXmppPassword(const QString& password) {
    // The flag becomes 1 for an empty password too; the empty text then replaces whatever
    // "XMPP_PASS" held.
    store_.WriteInt(kConfig, kXmppPassSave, 1);
    store_.WriteString(kConfig, kXmppPass, password.isEmpty() ? QString() : EncodePassword(password));
    return store_.Flush();
}

bool ServerSettings::SetXmppHost(const QString& host) {
    store_.WriteString(kConfig, kXmppHost, host);
    return store_.Flush();
}

bool ServerSettings::SetXmppCaFile(const QString& path) {
    store_.WriteString(kConfig, kXmppCaFile, path);
    return store_.Flush();
}

// Slot numbers 1..count that have a "User%d" key, in ascending order. Walking the stored keys instead
// of every number keeps a damaged, huge "Count" from turning into billions of look-ups.
std::vector<int> ServerSettings::StoredSlots(int count) const {
    // The pattern takes no leading zero, so "User0" and "User01" are ignored and a slot has just
    // the one spelling that SlotKey builds. Ten digits are enough for the largest int.
    static const QRegularExpression slotKey(QStringLiteral("^User([1-9][0-9]{0,9})$"));
    // The set puts the slots in numeric order whatever order the store lists its keys in, so
    // "User2" comes before "User10".
    std::set<int> slotNumbers;
    for (const QString& key : store_.Keys(kUserSection)) {
        const QRegularExpressionMatch match = slotKey.match(key);
        if (!match.hasMatch()) continue;
        // Ten digits can exceed an int, so the number is compared with count as a long long; once
        // it is no greater than count, the cast loses nothing. With a count of 3, "User1", "User3"
        // and "User7" give 1 and 3.
        const long long slot = match.captured(1).toLongLong();
        if (slot <= count) slotNumbers.insert(int(slot));
    }
    return {slotNumbers.begin(), slotNumbers.end()};
}

CUserConfigure ServerSettings::Account(const QString& name, const QString& defaultHome) const {
    CUserConfigure user;
    user.userName = name;
    // Text that does not decode to a password is taken as the password itself.
    const QString stored = store_.GetString(name, kPass);
    const QString decoded = DecodePassword(stored);
    user.password = decoded.isEmpty() ? stored : decoded;
    user.homeFolder = store_.GetString(name, kHomeDir, defaultHome);
    // The rights keep the stored integers as they are, with no reduction to 0 or 1, and
    // SetAccounts writes them back the same way.
    user.disabled = store_.GetInt(name, kDisabled, 0);
    user.download = store_.GetInt(name, kDownload, 1);
    user.upload = store_.GetInt(name, kUpload, 0);
    user.rename = store_.GetInt(name, kRename, 0);
    user.remove = store_.GetInt(name, kDelete, 0);
    user.create = store_.GetInt(name, kCreate, 0);
    return user;
}

std::vector<CUserConfigure> ServerSettings::Accounts(const QString& defaultHome) const {
    const int count = store_.GetInt(kUserSection, kCount, 0);
    std::vector<CUserConfigure> accounts;
    if (count < 1) return accounts;
    for (int slot : StoredSlots(count)) {
        const QString name = store_.GetString(kUserSection, SlotKey(slot));
        // Skipped slots leave no gap, so an index in the result is no slot number: with "User1" =
        // "a", "User2" empty and "User3" = "b", account "b" is at index 1.
        if (!name.isEmpty()) accounts.push_back(Account(name, defaultHome));
    }
    return accounts;
}

bool ServerSettings::SetAccounts(const std::vector<CUserConfigure>& accounts) {
    // An account renamed or removed takes its section along: its enciphered password must not stay.
    QStringList names;
    for (const CUserConfigure& user : accounts) names << user.userName;
    // A section without "PASS" is no account's and stays. With "a" and "b" stored and just "b"
    // listed, "a" is deleted here, while the keys of "b" are overwritten below.
    for (const QString& section : store_.Sections())
        if (!names.contains(section) && section != kConfig && store_.Keys(section).contains(kPass))
            store_.DeleteSection(section);
    // The index is dropped whole before it is rebuilt: going from three accounts to one would
    // otherwise leave "User2" and "User3" behind.
    store_.DeleteSection(kUserSection);
    store_.WriteInt(kUserSection, kCount, int(accounts.size()));
    int slot = 1;
    for (const CUserConfigure& user : accounts) {
        // Slots are numbered afresh from 1 in vector order, so "Count" is also the highest slot
        // and StoredSlots finds them all on the next read.
        store_.WriteString(kUserSection, SlotKey(slot++), user.userName);
        const QString& section = user.userName;
        store_.WriteString(section, kPass, EncodePassword(user.password));
        store_.WriteString(section, kHomeDir, user.homeFolder);
        store_.WriteInt(section, kDisabled, user.disabled);
        store_.WriteInt(section, kDownload, user.download);
        store_.WriteInt(section, kUpload, user.upload);
        store_.WriteInt(section, kRename, user.rename);
        store_.WriteInt(section, kDelete, user.remove);
        store_.WriteInt(section, kCreate, user.create);
    }
    return store_.Flush();
}

// Applies the same tests as RemoveAll without changing the store, so a change to one belongs in
// the other.
QStringList ServerSettings::RemovableSections() const {
    QStringList sections;
    for (const QString& section : store_.Sections())
        if (section == kConfig || section == kUserSection || store_.Keys(section).contains(kPass))
            sections << section;
    return sections;
}

bool ServerSettings::RemoveAll() {
    for (const QString& section : store_.Sections())
        if (store_.Keys(section).contains(kPass)) store_.DeleteSection(section);
    store_.DeleteSection(kConfig);
    store_.DeleteSection(kUserSection);
    return store_.Flush();
}
