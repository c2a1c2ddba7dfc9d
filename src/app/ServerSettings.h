#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "common/CUserConfigure.h"

class ProfileStore;

// The program's settings by name and type; the one place that knows their sections and keys:
//   "Config"      "HOME_DIR" (text: the shared folder), "HTTP_PORT" (integer, 0 = not chosen yet),
//                 "THUMBNAIL_CACHE" (integer, 1 = keep made pictures, the default), "THUMBNAIL_CACHE_MIB"
//                 (integer: the most the kept pictures take, 256 by default)
//                 "INTERNET_DISCOVERY", "XMPP_AUTO_SIGNIN" (integers, 0 = off)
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
    // Whether thumbnails and ".small" pictures are kept between requests; on by default.
    bool ThumbnailCache() const;
    bool SetThumbnailCache(bool on);
    // The most MiB the kept pictures take; 256 when unset or not a positive number.
    int ThumbnailCacheMib() const;
    bool SetThumbnailCacheMib(int mib);

    // Internet discovery is offered only when this is on; off as delivered.
    // "NOTIFY_RECEIVED": the window's "Notify me when a file has been received." (off as delivered).
    bool NotifyOnReceive() const;
    bool SetNotifyOnReceive(bool on);
    bool InternetDiscovery() const;
    bool SetInternetDiscovery(bool on);
    // Sign in to the internet discovery account, and map the HTTP port on the router, at start.
    bool XmppAutoSignIn() const;
    bool SetXmppAutoSignIn(bool on);

    // The internet-discovery account: "XMPP_JID" (text), "XMPP_PASS_SAVE" (integer, 1 when absent),
    // "XMPP_PASS" (the stored-password form, or empty), and where the client connects: "XMPP_HOST"
    // ("host" or "host:port"; empty = the JID's domain) and "XMPP_CA_FILE" (extra trusted authorities).
    QString XmppJid() const;
    bool XmppPassSave() const;
    // The stored text of "XMPP_PASS" as it is; DecodePassword turns it into the password.
    QString XmppStoredPassword() const;
    QString XmppHost() const;
    QString XmppCaFile() const;
    // Writes the account as the dialog confirms it; the password is stored (enciphered) only when it
    // is to be remembered and not empty.
    bool SetXmppAccount(const QString& jid, bool passSave, const QString& password, bool autoSignIn);
    bool SetXmppJid(const QString& jid);
    // Stores the password to be remembered ("XMPP_PASS_SAVE" 1); an empty one stores nothing.
    bool SetXmppPassword(const QString& password);
    bool SetXmppHost(const QString& host);
    bool SetXmppCaFile(const QString& path);

    // The accounts in slot order. Empty slots are skipped; a missing "HOME_DIR" is `defaultHome`, a
    // missing right takes its stored default (download allowed, the rest denied).
    std::vector<CUserConfigure> Accounts(const QString& defaultHome) const;
    // Rewrites "FTP_User" and each account's section; the section of an account no longer listed (renamed
    // or removed), which holds its enciphered password, is deleted.
    bool SetAccounts(const std::vector<CUserConfigure>& accounts);

    // Uninstall: deletes "Config", "FTP_User" and every account's section (any section holding a "PASS",
    // listed or left over from an account removed earlier), so no enciphered password stays behind.
    bool RemoveAll();
    // The sections RemoveAll would remove now ("Config", "FTP_User" and the accounts' own), as present.
    QStringList RemovableSections() const;

private:
    std::vector<int> StoredSlots(int count) const;
    CUserConfigure Account(const QString& name, const QString& defaultHome) const;

    ProfileStore& store_;
};
