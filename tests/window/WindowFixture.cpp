#include "WindowFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

bool ReportingHttpServer::StartServer(uint16_t& port, const QString&) {
    listening = true;
    ++starts;
    hub->PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_SERVER_START, port);
    return true;
}

void ReportingHttpServer::StopServer() {
    if (!listening) return;
    listening = false;
    ++stops;
    hub->PostMainAction(MAIN_ACTION_LOG, MAIN_LOG_SERVER_STOP, 0);
}

WindowFixture::WindowFixture()
    : store_(dir_.filePath("settings.conf")), users_(store_), autoStart_(dir_.filePath("autostart.desktop")) {
    WindowServices services;
    services.messageBox = [this](QWidget*, QMessageBox::Icon icon, const QString& text,
                                 QMessageBox::StandardButtons buttons) {
        const ShownMessage message{icon, text, buttons};
        messages_ << message;
        return answer_ ? answer_(message) : QMessageBox::Ok;
    };
    services.chooseFolder = [this](QWidget*, const QString& title, const QString& start) {
        folderDialogCalls_ << title << start;
        return folderChosen_;
    };
    services.systemTrayAvailable = [this] { return trayAvailable_; };
    services.openManual = [this] { return manualResult_; };
    services.version = version_;
    frontEnd_ = std::make_unique<DesktopFrontEnd>(services);
    hub_ = std::make_unique<ServerHub>(HubDependencies{store_, users_, current_, autoStart_, *frontEnd_,
                                                       &http_, nullptr, "/usr/bin/vp", "pc"});
    http_.hub = hub_.get();
    frontEnd_->Attach(*hub_);
}

WindowFixture::~WindowFixture() {
    hub_->SetServices(nullptr, nullptr);
    hub_.reset();
    frontEnd_.reset();
}

void WindowFixture::StoreAccount(const QString& user, const QString& password, const QString& folder) {
    CUserManager table(store_);
    CUserConfigure account;
    account.userName = user;
    account.password = password;
    account.homeFolder = folder;
    table.UpdateUser(account);
    table.SaveUsers();
    store_.WriteString("Config", "HOME_DIR", folder);
    store_.Flush();
}

void WindowFixture::OpenWindow(bool showAtStart) {
    hub_->LoadConfiguration(store_.GetString("Config", "HOME_DIR", Folder("share")));
    frontEnd_->Open(showAtStart);
    QCoreApplication::processEvents();
}

QStringList WindowFixture::LogTexts() {
    QStringList texts;
    auto* log = Window().findChild<QTreeWidget*>("log");
    for (int i = 0; log && i < log->topLevelItemCount(); ++i) texts << log->topLevelItem(i)->text(2);
    return texts;
}

