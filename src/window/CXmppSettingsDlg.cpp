/*
 * Edits the XMPP account kept in the settings object. The constructor builds the widgets and calls
 * Load last, because Load writes into them; OnOK checks the fields and stores them in a single
 * call. Cancel goes straight to reject, so what was typed reaches the settings only through OnOK.
 * The settings are held by reference and must outlive the dialog, and the refusal callback must
 * hold a callable.
 */
#include "window/CXmppSettingsDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/PasswordCipher.h"
#include "app/ServerSettings.h"
#include "app/StringTable.h"

namespace {

// The dialog's layout in dialog units (x, y, width, height), drawn at this many pixels per unit.
constexpr double kUnitX = 1.75;
constexpr double kUnitY = 1.75;

// Each value is scaled by itself and the cast drops the fraction: Units(47, 15, 140, 8) gives x 82
// (from 82.25), y 26 (from 26.25), width 245 and height 14.
QRect Units(int x, int y, int w, int h) {
    return QRect(int(x * kUnitX), int(y * kUnitY), int(w * kUnitX), int(h * kUnitY));
}

}  // namespace

CXmppSettingsDlg::CXmppSettingsDlg(ServerSettings& settings, std::function<void(const QString&)> refuse,
                                   QWidget* parent)
    : QDialog(parent), settings_(settings), refuse_(std::move(refuse)) {
    setWindowTitle(tr("Internet Discovery"));
    setFixedSize(Units(0, 0, 234, 140).size());

    auto* accountLabel = new QLabel(tr("Username: (name@example.org)"), this);
    accountLabel->setGeometry(Units(47, 15, 140, 8));
    account_ = new QLineEdit(this);
    account_->setObjectName(QStringLiteral("account"));
    account_->setGeometry(Units(47, 27, 140, 14));
    account_->setMaxLength(kMaxAccount);
    accountLabel->setBuddy(account_);

    auto* passwordLabel = new QLabel(tr("Password:"), this);
    passwordLabel->setGeometry(Units(47, 49, 140, 8));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setGeometry(Units(47, 61, 140, 14));
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kMaxPassword);

    // Never shown, but its state is read and stored all the same.
    remember_ = new QCheckBox(tr("Remember password"), this);
    remember_->setObjectName(QStringLiteral("remember"));
    remember_->setGeometry(Units(7, 108, 140, 10));
    remember_->setVisible(false);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(Units(92, 114, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CXmppSettingsDlg::OnOK);

    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(Units(146, 114, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* needs = new QLabel(tr("Needs an XMPP account and a home router with UPnP."), this);
    needs->setObjectName(QStringLiteral("needs"));
    needs->setGeometry(Units(7, 2, 220, 10));

    autoSignIn_ = new QCheckBox(tr("Auto sign in when server start."), this);
    autoSignIn_->setObjectName(QStringLiteral("autoSignIn"));
    autoSignIn_->setGeometry(Units(47, 95, 140, 10));

    showCharacters_ = new QCheckBox(tr("show characters"), this);
    showCharacters_->setObjectName(QStringLiteral("showCharacters"));
    showCharacters_->setGeometry(Units(47, 79, 69, 10));
    // Unlike toggled, clicked is not emitted by setChecked, so ticking the box from code would
    // leave the echo mode as it is.
    connect(showCharacters_, &QCheckBox::clicked, this, &CXmppSettingsDlg::OnShowCharacters);

    // Each call puts its second widget after its first, so the calls have to follow the chain from
    // start to end. Tab passes over the hidden remember_ and goes from the password to OK.
    setTabOrder(account_, password_);
    setTabOrder(password_, remember_);
    setTabOrder(remember_, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, autoSignIn_);
    setTabOrder(autoSignIn_, showCharacters_);
    Load();
}

void CXmppSettingsDlg::Load() {
    account_->setText(settings_.XmppJid());
    const bool remember = settings_.XmppPassSave();
    remember_->setChecked(remember);
    // With remembering off the password field stays empty, whatever the settings hold.
    if (remember) {
        const QString stored = settings_.XmppStoredPassword();
        const QString decoded = stored.isEmpty() ? QString() : DecodePassword(stored);
        // A stored text that does not decode is shown as it is.
        password_->setText(decoded.isEmpty() ? stored : decoded);
    }
    autoSignIn_->setChecked(settings_.XmppAutoSignIn());
}

QString CXmppSettingsDlg::Account() const {
    return account_->text();
}

QString CXmppSettingsDlg::Password() const {
    return password_->text();
}

bool CXmppSettingsDlg::AutoSignIn() const {
    return autoSignIn_->isChecked();
}

void CXmppSettingsDlg::OnShowCharacters() {
    password_->setEchoMode(password_->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                        : QLineEdit::Password);
}

void CXmppSettingsDlg::OnOK() {
    // Blank fields matter only for an automatic sign-in: an account without a password is refused
    // with the box ticked, but stored with it clear. Nothing is trimmed, so a single space counts
    // as filled in.
    if (AutoSignIn() && (Account().isEmpty() || Password().isEmpty())) {
        refuse_(LoadString(IDS_XMPP_FIELD_BLANK));
        return;
    }
    // The write comes before accept, so the dialog closes as accepted only after the settings
    // reported success. On failure it stays open with the typed text, ready for another try or
    // Cancel.
    if (!settings_.SetXmppAccount(Account(), remember_->isChecked(), Password(), AutoSignIn())) {
        refuse_(QStringLiteral("the settings could not be written to \"%1\"").arg(settings_.FilePath()));
        return;
    }
    accept();
}
