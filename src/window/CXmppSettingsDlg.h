#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class ServerSettings;

// "Internet Discovery": the XMPP account, whether to remember its password and whether to sign in
// when the server starts. OK stores the account; there is no Cancel: Escape or the close box cancel.
class CXmppSettingsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxAccount = 32;
    static constexpr int kMaxPassword = 64;

    // `refuse` shows the refusal of a blank field (a message box in the program).
    CXmppSettingsDlg(ServerSettings& settings, std::function<void(const QString&)> refuse,
                     QWidget* parent = nullptr);

    QString Account() const;
    QString Password() const;
    bool AutoSignIn() const;

    void OnOK();
    // Each click switches the password between hidden and shown, whatever the box shows.
    void OnShowCharacters();

private:
    void Load();

    ServerSettings& settings_;
    std::function<void(const QString&)> refuse_;
    QLineEdit* account_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QCheckBox* autoSignIn_ = nullptr;
    QCheckBox* showCharacters_ = nullptr;
};
