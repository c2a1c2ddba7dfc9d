/*
 * Checks how the account table passes between a settings file, ProfileStore, ServerSettings and
 * CUserManager. A test writes the file by hand or fills the manager with UpdateUser, then loads or
 * saves. Where the stored result matters, a second ProfileStore opens the same path, so that the
 * values come from the disk and not from memory. The section [FTP_User] holds a count and numbered
 * names, and each account keeps its rights and password in a section named after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/CUserManager.h"
#include "app/PasswordCipher.h"
#include "app/ProfileStore.h"
#include "app/ServerSettings.h"

namespace {

// The settings file lies in a temporary folder made for each test and does not exist until the
// test writes or saves it.
class CUserManagerTest : public testing::Test {
protected:
    QString SettingsPath() const { return dir_.filePath(QStringLiteral("settings.conf")); }
    // The file is closed when this returns, so a store made afterwards reads the full text. A
    // failed ASSERT_TRUE leaves just this helper; the calling test goes on.
    void WriteSettings(const QByteArray& text) {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray ReadSettings() {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList LoadedNames(CUserManager& users) {
        QStringList names;
        for (const CUserConfigure& user : users.Users()) names << user.userName;
        return names;
    }

    QTemporaryDir dir_;
};

TEST_F(CUserManagerTest, SlotGapIsSkippedAndRenumberedOnSave) {
    WriteSettings("[FTP_User]\nCount=3\nUser1=alice\nUser2=\nUser3=carol\n");
    ProfileStore store(SettingsPath());
    ServerSettings settings(store);
    CUserManager users(settings);
    users.LoadUsers();
    EXPECT_EQ(LoadedNames(users), (QStringList{"alice", "carol"}));

    users.SaveUsers();
    ProfileStore reread(SettingsPath());
    // The defaults here and below (-1, "gone") differ from the saved values, so a missing key
    // cannot pass for a stored one.
    EXPECT_EQ(reread.GetInt("FTP_User", "Count", -1), 2);
    EXPECT_EQ(reread.GetString("FTP_User", "User1"), "alice");
    EXPECT_EQ(reread.GetString("FTP_User", "User2"), "carol");
    // The old third slot must go from the file: "gone" comes back because the key is no longer
    // there.
    EXPECT_EQ(reread.GetString("FTP_User", "User3", "gone"), "gone");
}

TEST_F(CUserManagerTest, DamagedTableLoadsWhatIsUsable) {
    // A huge count, garbage numbers, a slot beyond the count and a section that is missing.
    WriteSettings(
        "[FTP_User]\nCount=2000000000\nUser1=bob\nUser7=dave\nUser2000000001=ghost\n"
        "[dave]\nDOWNLOAD=abc\nUPLOAD=1\nPASS=not-hex\n");
    ProfileStore store(SettingsPath());
    ServerSettings settings(store);
    CUserManager users(settings);
    users.LoadUsers();
    // Slots 2 to 6 are missing, yet slot 7 still loads. The name "ghost" is left out, as its slot
    // 2000000001 lies one past the count.
    ASSERT_EQ(LoadedNames(users), (QStringList{"bob", "dave"}));
    const CUserConfigure bob = users.Users()[0];
    EXPECT_EQ(bob.password, QString());
    EXPECT_EQ(bob.download, 1);  // missing section: stored defaults
    EXPECT_EQ(bob.upload, 0);
    EXPECT_EQ(bob.remove, 0);
    const CUserConfigure dave = users.Users()[1];
    EXPECT_EQ(dave.download, 1);  // garbage value: default
    EXPECT_EQ(dave.upload, 1);
    EXPECT_EQ(dave.password, "not-hex");  // not a stored password: taken as it stands
}

TEST_F(CUserManagerTest, NonNumericCountLoadsNothing) {
    // Slot 1 holds a usable name, but without a readable count no slot is looked at.
    WriteSettings("[FTP_User]\nCount=many\nUser1=bob\n");
    ProfileStore store(SettingsPath());
    ServerSettings settings(store);
    CUserManager users(settings);
    users.LoadUsers();
    EXPECT_TRUE(users.IsEmpty());
}

TEST_F(CUserManagerTest, NamesMatchIgnoringCase) {
    ProfileStore store(SettingsPath());
    ServerSettings settings(store);
    CUserManager users(settings);
    CUserConfigure bob;
    bob.userName = "Bob";
    bob.password = "one";
    // UpdateUser adds an account whose name is new and replaces one whose name is known. The
    // second call, with "bob", therefore changes the password of "Bob" and the table stays at one
    // entry.
    users.UpdateUser(bob);
    bob.userName = "bob";
    bob.password = "two";
    users.UpdateUser(bob);
    ASSERT_EQ(users.Users().size(), 1u);
    EXPECT_EQ(users.Users()[0].password, "two");
    EXPECT_FALSE(users.RemoveUser("carol"));
    EXPECT_TRUE(users.RemoveUser("BOB"));
    EXPECT_TRUE(users.IsEmpty());
}

TEST_F(CUserManagerTest, SavedAccountLoadsBackWithItsRightsAndPassword) {
    {
        // The inner block ends these objects before the file is read, so the load further down can
        // take nothing from them.
        ProfileStore store(SettingsPath());
        ServerSettings settings(store);
        CUserManager users(settings);
        CUserConfigure alice;  // a new record allows everything
        alice.userName = "alice";
        // The colon here and the comma and space in the folder must come back unchanged, though a
        // settings format could take them for separators.
        alice.password = "s3cret:x";
        alice.homeFolder = "/srv/share, with comma";
        users.UpdateUser(alice);
        users.SaveUsers();
    }
    const QByteArray text = ReadSettings();
    EXPECT_FALSE(text.contains("s3cret"));
    EXPECT_TRUE(text.contains(EncodePassword("s3cret:x").toLatin1()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(SettingsPath()).constData(), &info), 0);
    // The file holds passwords, if enciphered, so group and others get no rights. The mask 0777
    // drops the file type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ProfileStore store(SettingsPath());
    ServerSettings settings(store);
    CUserManager users(settings);
    users.LoadUsers();
    ASSERT_EQ(users.Users().size(), 1u);
    const CUserConfigure alice = users.Users()[0];
    EXPECT_EQ(alice.password, "s3cret:x");
    EXPECT_EQ(alice.homeFolder, "/srv/share, with comma");
    // Five rights at 1 each: a right lost in storing would make the sum 4 or less.
    EXPECT_EQ(alice.download + alice.upload + alice.rename + alice.remove + alice.create, 5);
}

// The old name's section held the enciphered password: it goes with the rename.
TEST_F(CUserManagerTest, RenamedAccountTakesItsOldSectionAlong) {
    ProfileStore store(SettingsPath());
    ServerSettings settings(store);
    CUserManager users(settings);
    CUserConfigure user;
    user.userName = "alice";
    user.password = "pw";
    users.UpdateUser(user);
    users.SaveUsers();

    // A rename is a removal followed by an update under the new name; the save after it must drop
    // the section [alice].
    users.RemoveUser("alice");
    user.userName = "bob";
    users.UpdateUser(user);
    users.SaveUsers();

    ProfileStore reread(SettingsPath());
    EXPECT_EQ(reread.GetInt("FTP_User", "Count", 0), 1);
    EXPECT_EQ(reread.GetString("FTP_User", "User1"), "bob");
    EXPECT_TRUE(reread.GetString("alice", "PASS").isEmpty());
    EXPECT_FALSE(reread.Sections().contains("alice"));
    EXPECT_FALSE(reread.GetString("bob", "PASS").isEmpty());
}

TEST_F(CUserManagerTest, StoredTextThatDecodesToNothingIsThePassword) {
    // A stored value whose length byte deciphers to 0 is used as plain text.
    const QString emptyForm = EncodePassword(QString());
    WriteSettings(QByteArray("[FTP_User]\nCount=1\nUser1=eve\n[eve]\nPASS=") + emptyForm.toLatin1() + "\n");
    ProfileStore store(SettingsPath());
    ServerSettings settings(store);
    CUserManager users(settings);
    users.LoadUsers();
    ASSERT_EQ(users.Users().size(), 1u);
    // The password is the stored digits themselves, not an empty text.
    EXPECT_EQ(users.Users()[0].password, emptyForm);
}

}  // namespace
