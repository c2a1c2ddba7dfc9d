#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/PasswordCipher.h"
#include "app/ProfileStore.h"
#include "app/ServerSettings.h"

namespace {

class ServerSettingsTest : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    void WriteFile(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir_;
};

// What an installed program has stored must read back unchanged, and what is written now must be
// what that program reads: the same sections, keys and value types.
TEST_F(ServerSettingsTest, ReadsAndWritesTheFormatOfExistingInstalls) {
    const QString path = Path("settings.conf");
    WriteFile(path, QByteArray("[Config]\nHOME_DIR=\"/srv/share, with comma\"\nHTTP_PORT=38300\n"
                               "[FTP_User]\nCount=1\nUser1=alice\n[alice]\nPASS=") +
                        EncodePassword("s3cret").toLatin1() + "\nHOME_DIR=/home/alice\nUPLOAD=1\n");
    {
        ProfileStore store(path);
        ServerSettings settings(store);
        EXPECT_EQ(settings.HttpPort(), 38300);
        EXPECT_EQ(settings.SharedFolder(), "/srv/share, with comma");
        const std::vector<CUserConfigure> accounts = settings.Accounts("/home/default");
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(accounts[0].userName, "alice");
        EXPECT_EQ(accounts[0].password, "s3cret");
        EXPECT_EQ(accounts[0].homeFolder, "/home/alice");
        EXPECT_EQ(accounts[0].upload, 1);

        CUserConfigure bob;
        bob.userName = "bob";
        bob.password = "pw";
        bob.homeFolder = "/home/bob";
        EXPECT_TRUE(settings.SetHttpPort(38204));
        EXPECT_TRUE(settings.SetSharedFolder("/srv/other"));
        EXPECT_TRUE(settings.SetAccounts({bob}));
    }
    QSettings raw(path, QSettings::IniFormat);
    EXPECT_EQ(raw.value("Config/HTTP_PORT").toString(), "38204");
    EXPECT_EQ(raw.value("Config/HOME_DIR").toString(), "/srv/other");
    EXPECT_EQ(raw.value("FTP_User/Count").toString(), "1");
    EXPECT_EQ(raw.value("FTP_User/User1").toString(), "bob");
    EXPECT_EQ(raw.value("bob/PASS").toString(), EncodePassword("pw"));
    EXPECT_EQ(raw.value("bob/HOME_DIR").toString(), "/home/bob");
    for (const char* right : {"DOWNLOAD", "UPLOAD", "RENAME", "DELETE", "CREATE"})
        EXPECT_EQ(raw.value(QStringLiteral("bob/") + right).toString(), "1") << right;
    EXPECT_EQ(raw.value("bob/DISABLED").toString(), "0");
    EXPECT_FALSE(raw.contains("alice/PASS")) << "the renamed account's enciphered password went with it";
    EXPECT_FALSE(raw.childGroups().contains("alice"));
}

TEST_F(ServerSettingsTest, StoredPortThatIsNoPortMeansNoneChosen) {
    const struct {
        const char* stored;
        uint16_t port;
    } cases[] = {{"38204", 38204}, {"65535", 65535}, {"0", 0},  {"65536", 0},
                 {"70000", 0},     {"-1", 0},        {"abc", 0}};
    for (const auto& c : cases) {
        const QString path = Path(QStringLiteral("port-%1.conf").arg(c.stored));
        WriteFile(path, QByteArray("[Config]\nHTTP_PORT=") + c.stored + "\n");
        ProfileStore store(path);
        EXPECT_EQ(ServerSettings(store).HttpPort(), c.port) << c.stored;
    }
    ProfileStore empty(Path("empty.conf"));
    EXPECT_EQ(ServerSettings(empty).HttpPort(), 0);
    EXPECT_EQ(ServerSettings(empty).SharedFolder(), QString());
}

// The picture cache is on with 256 MiB unless the settings say otherwise; a size that is no positive
// number of MiB keeps the default rather than switching the cache off or making it unbounded.
TEST_F(ServerSettingsTest, ThumbnailCacheIsOnWith256MibUnlessStoredOtherwise) {
    const struct {
        const char* stored;
        bool on;
        int mib;
    } cases[] = {{"", true, 256},
                 {"THUMBNAIL_CACHE=0\nTHUMBNAIL_CACHE_MIB=64\n", false, 64},
                 {"THUMBNAIL_CACHE=1\nTHUMBNAIL_CACHE_MIB=0\n", true, 256},
                 {"THUMBNAIL_CACHE_MIB=-5\n", true, 256},
                 {"THUMBNAIL_CACHE_MIB=lots\n", true, 256}};
    int index = 0;
    for (const auto& c : cases) {
        const QString path = Path(QStringLiteral("cache-%1.conf").arg(index++));
        WriteFile(path, QByteArray("[Config]\n") + c.stored);
        ProfileStore store(path);
        EXPECT_EQ(ServerSettings(store).ThumbnailCache(), c.on) << c.stored;
        EXPECT_EQ(ServerSettings(store).ThumbnailCacheMib(), c.mib) << c.stored;
    }
    ProfileStore store(Path("written.conf"));
    ServerSettings settings(store);
    ASSERT_TRUE(settings.SetThumbnailCache(false) && settings.SetThumbnailCacheMib(32));
    const QSettings raw(Path("written.conf"), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Config/THUMBNAIL_CACHE").toString(), "0");
    EXPECT_EQ(raw.value("Config/THUMBNAIL_CACHE_MIB").toString(), "32");
}

// Uninstall leaves no enciphered password behind: listed accounts and one left over from an account
// removed earlier go; a section that holds no password is not the accounts' and stays.
TEST_F(ServerSettingsTest, RemoveAllTakesEveryAccountSectionWithIt) {
    const QString path = Path("settings.conf");
    WriteFile(path,
              "[Config]\nHOME_DIR=/srv\nHTTP_PORT=38300\n[FTP_User]\nCount=1\nUser1=alice\n[alice]\nPASS=x\n"
              "HOME_DIR=/srv\n[bob]\nPASS=y\n[Other]\nKEY=1\n");
    ProfileStore store(path);
    ServerSettings settings(store);
    EXPECT_TRUE(settings.RemoveAll());
    QSettings raw(path, QSettings::IniFormat);
    EXPECT_EQ(raw.childGroups(), QStringList{"Other"});
}

// A folder in the settings' place that is a plain file stops every write, even for root.
TEST_F(ServerSettingsTest, WritesThatCannotReachTheDiskReportFailureUntilTheyCan) {
    WriteFile(Path("locked"), "");
    ProfileStore store(Path("locked/settings.conf"));
    ServerSettings settings(store);
    EXPECT_FALSE(settings.SetHttpPort(38204));
    EXPECT_FALSE(settings.SetSharedFolder("/srv"));
    EXPECT_FALSE(settings.SetAccounts({}));

    ASSERT_TRUE(QFile::remove(Path("locked")));
    ASSERT_TRUE(QDir().mkdir(Path("locked")));
    EXPECT_TRUE(settings.SetHttpPort(38300));
    const auto othersMay =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(Path("locked/settings.conf")) & othersMay);  // holds passwords
    ProfileStore reread(Path("locked/settings.conf"));
    EXPECT_EQ(ServerSettings(reread).HttpPort(), 38300);
    EXPECT_EQ(ServerSettings(reread).SharedFolder(), "/srv");  // what failed before is written now
}

}  // namespace

namespace {

TEST(ServerSettingsXmpp, AccountKeysAndTheirDefaults) {
    QTemporaryDir dir;
    ProfileStore store(dir.filePath("settings.conf"));
    ServerSettings settings(store);
    EXPECT_TRUE(settings.XmppPassSave());  // remembered unless stored otherwise
    EXPECT_FALSE(settings.XmppAutoSignIn());
    EXPECT_FALSE(settings.InternetDiscovery());

    ASSERT_TRUE(settings.SetXmppAccount("user@example.test", true, "s3cret", true));
    EXPECT_EQ(store.GetString("Config", "XMPP_JID"), "user@example.test");
    EXPECT_EQ(store.GetInt("Config", "XMPP_PASS_SAVE", -1), 1);
    EXPECT_EQ(store.GetInt("Config", "XMPP_AUTO_SIGNIN", -1), 1);
    // Never in the clear: the stored-password form of the accounts.
    EXPECT_NE(settings.XmppStoredPassword(), "s3cret");
    EXPECT_EQ(DecodePassword(settings.XmppStoredPassword()), "s3cret");

    ASSERT_TRUE(settings.SetXmppAccount("user@example.test", false, "s3cret", false));
    EXPECT_EQ(settings.XmppStoredPassword(), "");
    EXPECT_FALSE(settings.XmppPassSave());

    ASSERT_TRUE(settings.SetXmppPassword("other"));
    EXPECT_TRUE(settings.XmppPassSave());
    EXPECT_EQ(DecodePassword(settings.XmppStoredPassword()), "other");
}

}  // namespace
