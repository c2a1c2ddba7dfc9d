#pragma once

#include "Waiting.h"

#include <gtest/gtest.h>

#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/CUserManager.h"
#include "common/CurrentUser.h"
#include "window/DesktopFrontEnd.h"
#include "discovery/IDiscoveryResponder.h"
#include "http/IHttpServer.h"
#include "app/ProfileStore.h"
#include "app/ServerHub.h"
#include "platform/AutoStartEntry.h"

// An HTTP server that reports its start and stop to the hub as the real one does, without a socket.
struct ReportingHttpServer : IHttpServer {
    bool StartServer(uint16_t& port, const QString&) override;
    void StopServer() override;
    bool IsListening() const override { return listening; }
    bool HasActiveClients() const override { return activeClients; }

    ServerHub* hub = nullptr;
    bool listening = false;
    bool activeClients = false;
    int starts = 0, stops = 0;
};

// A message box as the window asked for it.
struct ShownMessage {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool operator==(const ShownMessage&) const = default;
};

// The window with its hub, settings in a temporary folder, a reporting HTTP server, and message
// boxes that answer at once.
class WindowFixture : public testing::Test {
protected:
    WindowFixture();
    ~WindowFixture() override;

    // Stores an account the way an earlier Apply would have.
    void StoreAccount(const QString& user, const QString& password, const QString& folder);
    // Loads the configuration and opens the window, then lets the posted actions run.
    void OpenWindow(bool showAtStart = true);
    QString Folder(const QString& name) const { return dir_.filePath(name); }

    CNorvikAppServerDlg& Window() { return frontEnd_->Window(); }
    CTrayWnd& Tray() { return frontEnd_->Tray(); }
    template <typename T>
    T* Find(const char* name) {
        T* found = Window().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QStringList LogTexts();
    // Runs events until `done` or the time-out; false on time-out.

    QTemporaryDir dir_;
    ProfileStore store_;
    CUserManager users_;
    CurrentUser current_;
    AutoStartEntry autoStart_;
    ReportingHttpServer http_;
    bool trayAvailable_ = true;
    QList<ShownMessage> messages_;
    // How message boxes are answered; OK unless a test says otherwise.
    std::function<QMessageBox::StandardButton(const ShownMessage&)> answer_;
    QString folderChosen_;
    QStringList folderDialogCalls_;  // title and start folder of each call
    HelpManual::Result manualResult_ = HelpManual::Result::Opened;
    ProgramVersion version_{2, 5, 3};
    std::unique_ptr<DesktopFrontEnd> frontEnd_;
    std::unique_ptr<ServerHub> hub_;
};
