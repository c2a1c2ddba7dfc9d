#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/PasswordCipher.h"
#include "app/ProfileStore.h"
#include "app/ServerSettings.h"
#include "window/CXmppSettingsDlg.h"

namespace {

class CXmppSettingsDlgTest : public testing::Test {
protected:
    // The members are built in the order of their declaration: the folder must exist before the
    // store gets its path, and the store before the settings that use it.
    CXmppSettingsDlgTest() : store_(dir_.filePath("settings.conf")), settings_(store_) {}

    std::unique_ptr<CXmppSettingsDlg> Open() {
        auto dialog =
            std::make_unique<CXmppSettingsDlg>(settings_, [this](const QString& text) { refusals_ << text; });
        return dialog;
    }
    // findChild gives null when the name or the widget type does not match, and the callers use
    // the result unchecked, so renaming a widget in the dialog makes these tests crash rather than
    // fail.
    template <typename T>
    static T* Child(QDialog& dialog, const char* name) {
        return dialog.findChild<T*>(QString::fromLatin1(name));
    }
    // The field is cleared first because the dialog may open with stored values. The text arrives
    // as key presses, so the field's length limit applies as it does for a user. An empty text
    // just leaves the field blank.
    static void Type(QDialog& dialog, const char* field, const QString& text) {
        auto* edit = Child<QLineEdit>(dialog, field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // What another reader of the settings file sees.
    QString Stored(const char* key) const {
        // A fresh store reads the file again, so values still held in store_ do not count. The
        // default "(absent)" tells a missing key from one stored as an empty string.
        ProfileStore reread(dir_.filePath("settings.conf"));
        return reread.GetString("Config", QString::fromLatin1(key), "(absent)");
    }

    QTemporaryDir dir_;
    ProfileStore store_;
    ServerSettings settings_;
    QStringList refusals_;
};

TEST_F(CXmppSettingsDlgTest, BlankFieldWithAutoSignInIsRefusedAndNothingIsWritten) {
    // A known account is stored first, so that a refused dialog can be shown to have left both
    // values as they were.
    ASSERT_TRUE(settings_.SetXmppAccount("old@example.test", true, "old", false));
    const struct {
        const char* account;
        const char* password;
    } cases[] = {{"user@example.test", ""}, {"", "secret"}};
    for (const auto& c : cases) {
        auto dialog = Open();
        Type(*dialog, "account", c.account);
        Type(*dialog, "password", c.password);
        Child<QCheckBox>(*dialog, "autoSignIn")->setChecked(true);
        // Typing and ticking the box come before this, so the list compared below holds just what
        // OnOK reported.
        refusals_.clear();
        dialog->OnOK();
        EXPECT_EQ(refusals_, QStringList{"the field can not be blank."}) << c.account;
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(Stored("XMPP_JID"), "old@example.test");
        EXPECT_EQ(DecodePassword(Stored("XMPP_PASS")), "old");
    }
    // Without auto sign-in a blank field is allowed: nothing will sign in with it.
    auto dialog = Open();
    Type(*dialog, "account", "");
    Type(*dialog, "password", "");
    dialog->OnOK();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Stored("XMPP_JID"), "");
    EXPECT_EQ(Stored("XMPP_PASS"), "");
}

TEST_F(CXmppSettingsDlgTest, PasswordNotRememberedIsNeitherShownNorStoredButStillUsed) {
    ASSERT_TRUE(settings_.SetXmppAccount("user@example.test", true, "remembered", true));
    // The flag is switched off directly in the store, which leaves the remembered password in the
    // file. The dialog must therefore ignore a password that is really there. Flush puts the
    // change on disk.
    store_.WriteInt("Config", "XMPP_PASS_SAVE", 0);
    ASSERT_TRUE(store_.Flush());
    auto dialog = Open();
    EXPECT_FALSE(Child<QCheckBox>(*dialog, "remember")->isChecked());
    // The dialog is never shown here, so isVisible would be false for every child. isVisibleTo
    // asks whether the box would appear if the dialog were shown.
    EXPECT_FALSE(Child<QCheckBox>(*dialog, "remember")->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->Password(), "");
    EXPECT_EQ(dialog->Account(), "user@example.test");
    EXPECT_TRUE(dialog->AutoSignIn());

    Type(*dialog, "password", "typed");
    dialog->OnOK();
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Stored("XMPP_PASS"), "");
    EXPECT_EQ(Stored("XMPP_PASS_SAVE"), "0");
    EXPECT_EQ(dialog->Password(), "typed");
}

TEST_F(CXmppSettingsDlgTest, StoredPasswordIsDecodedOrShownAsStored) {
    ASSERT_TRUE(settings_.SetXmppAccount("user@example.test", true, "s3cret&<pw", false));
    EXPECT_NE(Stored("XMPP_PASS"), "s3cret&<pw");
    EXPECT_EQ(Open()->Password(), "s3cret&<pw");
    // Text that is not in the stored form must come back unchanged instead of being lost or
    // garbled.
    store_.WriteString("Config", "XMPP_PASS", "not enciphered");
    ASSERT_TRUE(store_.Flush());
    EXPECT_EQ(Open()->Password(), "not enciphered");
}

TEST_F(CXmppSettingsDlgTest, FieldsKeepTheirLimits) {
    auto dialog = Open();
    // The typed lengths, 40 and 70, must stay above the two limits; raising a limit past them
    // would make the size checks fail.
    Type(*dialog, "account", QString(40, QLatin1Char('a')));
    Type(*dialog, "password", QString(70, QLatin1Char('p')));
    EXPECT_EQ(dialog->Account().size(), CXmppSettingsDlg::kMaxAccount);
    EXPECT_EQ(dialog->Password().size(), CXmppSettingsDlg::kMaxPassword);
}

TEST_F(CXmppSettingsDlgTest, ShowCharactersTogglesOnEveryClickKeepingTheText) {
    auto dialog = Open();
    dialog->show();
    Type(*dialog, "password", "typed");
    auto* password = Child<QLineEdit>(*dialog, "password");
    auto* box = Child<QCheckBox>(*dialog, "showCharacters");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    // The box's own state is not consulted: set behind its back, the next click still alternates.
    box->setChecked(false);
    // The box is unticked again at this point, so this click ticks it as the first one did. A
    // handler that went by the tick would keep the text readable; the expected result is Password.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), "typed");
}

TEST_F(CXmppSettingsDlgTest, EscapeOrCancelCancelsWithoutWriting) {
    for (const bool button : {false, true}) {
        auto dialog = Open();
        dialog->show();
        Type(*dialog, "account", "new@example.test");
        if (button)
            QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
        else
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << button;
        EXPECT_EQ(Stored("XMPP_JID"), "(absent)") << button;
    }
}

TEST_F(CXmppSettingsDlgTest, SaysWhatInternetDiscoveryNeeds) {
    auto dialog = Open();
    auto* needs = dialog->findChild<QLabel*>("needs");
    ASSERT_NE(needs, nullptr);
    EXPECT_TRUE(needs->text().contains("XMPP account"));
    EXPECT_TRUE(needs->text().contains("UPnP"));
}

}  // namespace
