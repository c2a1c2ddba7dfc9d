#pragma once

#include <QObject>
#include <QString>

#include "common/CurrentUser.h"

class ServerSettings;

// What the user asks Apply to store.
struct ApplyRequest {
    QString userName;
    QString password;
    QString folder;
    bool autoStart = false;
    bool showRefusal = true;  // false: the caller reports the refusal itself
};

// NotStored: the change is in effect, but the settings could not be written, so it is lost at exit.
enum class ApplyStatus { Applied, FieldBlank, FolderNotCreated, NotStored };

struct ApplyResult {
    ApplyStatus status = ApplyStatus::Applied;
    bool changed = false;    // account or folder changed: the server must restart
    bool autoStart = false;  // what the autostart check box shows afterwards
};

// The hub as the window and the tray see it: the configuration they show, and what the person's
// commands ask of the server.
class WindowHub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Hides the window when asked, then posts the start of the server.
    virtual void Open(bool showAtStart) = 0;
    // Checks and stores the account, folder and autostart, showing a message when refused. A change
    // that cannot be written stays in effect (NotStored) and the next Apply tries to store it again.
    virtual ApplyResult Apply(const ApplyRequest& request) = 0;
    // Apply's last step after a change: restart the server (also when it was stopped).
    virtual void RestartServer() = 0;
    // Ends the program: asks first when phones are logged in (if `confirm`), stops every service,
    // and a moment later emits ExitFinished.
    virtual void ExitCommand(bool confirm) = 0;
    // Whether the "&Internet Discovery" command is offered: off as delivered, on by "INTERNET_DISCOVERY".
    virtual bool InternetDiscoveryOffered() const = 0;
    // The account confirmed in the internet-discovery dialog, already stored by it.
    virtual void AcceptXmppAccount(const QString& jid, const QString& password, bool autoSignIn) = 0;

    virtual ServerSettings& Settings() const = 0;
    virtual const CurrentUser& Current() const = 0;
    virtual QString SharedFolder() const = 0;
    virtual bool AutoStartShown() const = 0;

signals:
    void ExitFinished();
    // Another start of the program changed the configuration: the window shows it again.
    void ConfigurationChanged();
};
