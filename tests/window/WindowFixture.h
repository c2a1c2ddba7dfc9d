#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "FakeDiscovery.h"
#include "FakeHttpServer.h"
#include "HubServiceDoubles.h"
#include "ManualClock.h"
#include "Waiting.h"
#include "app/CUserManager.h"
#include "app/ProfileStore.h"
#include "app/ServerHub.h"
#include "app/ServerSettings.h"
#include "common/CurrentUser.h"
#include "platform/AutoStartEntry.h"
#include "window/DesktopFrontEnd.h"

// A message box as the window asked for it.
struct ShownMessage {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
    bool operator==(const ShownMessage&) const = default;
};

// The window with its hub, settings in a temporary folder, an HTTP server that reports to the hub, a
// discovery responder, timers the test advances, and message boxes that answer at once.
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

    QTemporaryDir dir_;
    ProfileStore store_;
    ServerSettings settings_;
    CUserManager users_;
    CurrentUser current_;
    AutoStartEntry autoStart_;
    FakeHttpServer http_;
    FakeDiscovery discovery_;
    ManualClock clock_;
    bool trayAvailable_ = true;
    QList<ShownMessage> messages_;
    QList<QWidget*> messageOwners_;  // the window each message box belongs to
    // How message boxes are answered; OK unless a test says otherwise.
    std::function<QMessageBox::StandardButton(const ShownMessage&)> answer_;
    QString folderChosen_;
    QStringList folderDialogCalls_;  // title and start folder of each call
    HelpManual::Result manualResult_ = HelpManual::Result::Opened;
    QStringList foldersOpened_;
    bool folderOpens_ = true;
    QStringList notifications_;  // summary and body of each
    ProgramVersion version_{2, 5, 3};
    std::unique_ptr<DesktopFrontEnd> frontEnd_;
    std::unique_ptr<ServerHub> hub_;
};
