/*
 * Sets up the window and its hub on test doubles. The front end's services are lambdas over
 * fixture members, which note calls and hand back the answers a test has set. The hub is built
 * second because it takes a reference to the front end, and Attach then closes the circle;
 * OpenWindow loads the configuration and shows the result.
 */
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QTreeWidget>

WindowFixture::WindowFixture()
    : store_(dir_.filePath("settings.conf")),
      settings_(store_),
      users_(settings_),
      autoStart_(dir_.filePath("autostart.desktop")) {
    WindowServices services;
    services.messageBox = [this](QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                 QMessageBox::StandardButtons buttons) {
        const ShownMessage message{icon, text, buttons};
        // Recorded before answer_ runs, so an answer callback already finds this message in
        // messages_.
        messages_ << message;
        messageOwners_ << owner;
        return answer_ ? answer_(message) : QMessageBox::Ok;
    };
    services.chooseFolder = [this](QWidget*, const QString& title, const QString& start) {
        folderDialogCalls_ << title << start;
        return folderChosen_;
    };
    services.systemTrayAvailable = [this] { return trayAvailable_; };
    services.openManual = [this] { return manualResult_; };
    // Assigned once here, whereas the lambdas read their members at each call and so follow later
    // changes by a test.
    services.version = version_;
    services.openFolder = [this](const QString& folder) {
        foldersOpened_ << folder;
        return folderOpens_;
    };
    services.notify = [this](const QString& summary, const QString& body) {
        notifications_ << summary << body;
        return true;
    };
    frontEnd_ = std::make_unique<DesktopFrontEnd>(clock_, services);
    const HubServicesMaker doubles = ServicesOf({http_, discovery_});
    hub_ = std::make_unique<ServerHub>(
        HubDependencies{settings_, users_, current_, autoStart_, *frontEnd_, clock_, "/usr/bin/vp", "pc"},
        [this, &doubles](ServerHub& hub) {
            http_.events = &hub;
            return doubles(hub);
        });
    frontEnd_->Attach(*hub_);
}

WindowFixture::~WindowFixture() {
    // The hub goes first, since it refers to the front end.
    hub_.reset();
    frontEnd_.reset();
}

void WindowFixture::StoreAccount(const QString& user, const QString& password, const QString& folder) {
    CUserConfigure account;
    account.userName = user;
    account.password = password;
    account.homeFolder = folder;
    // A failed ASSERT_TRUE returns from this helper only; the calling test runs on, marked as
    // failed.
    ASSERT_TRUE(settings_.SetAccounts({account}));
    ASSERT_TRUE(settings_.SetSharedFolder(folder));
}

void WindowFixture::OpenWindow(bool showAtStart) {
    const QString stored = settings_.SharedFolder();
    hub_->LoadConfiguration(stored.isEmpty() ? Folder("share") : stored);
    frontEnd_->Open(showAtStart);
    QCoreApplication::processEvents();
}

QStringList WindowFixture::LogTexts() {
    QStringList texts;
    auto* log = Window().findChild<QTreeWidget*>("log");
    // Without a log widget the loop never starts and the list is empty.
    for (int i = 0; log && i < log->topLevelItemCount(); ++i) texts << log->topLevelItem(i)->text(2);
    return texts;
}
