#pragma once

#include <memory>

#include "app/WindowFrontEnd.h"
#include "common/Clock.h"
#include "window/CNorvikAppServerDlg.h"
#include "window/CTrayWnd.h"
#include "window/WindowServices.h"

// The desktop as front end: the main window with its status bar, and the tray icon whose commands
// go to the window. Without a notification area the window is minimised instead of hidden.
class DesktopFrontEnd : public WindowFrontEnd {
public:
    explicit DesktopFrontEnd(Clock& clock, WindowServices services = DefaultWindowServices());
    ~DesktopFrontEnd() override;

    // WindowFrontEnd
    void Attach(WindowHub& hub) override;
    void Open(bool showAtStart) override;
    void ShowMessageText(const QString& text) override;

    // HubFrontEnd
    void AddLogRow(const QString& time, const QString& text) override;
    void ShowMessage(StringId text, const QString& reason = {}) override;
    void SetServerOnline(bool online) override;
    void SetDiscoveryOnline(bool online) override;
    void ShowWindow(bool show) override;
    bool ConfirmExit() override;
    void SetListeningUrls(const QStringList& urls) override;
    void SetPhoneCount(int count) override;
    void FileReceived(const QString& path, qint64 size) override;

    // How often a missing notification area is looked for again (autostart often runs before the panel).
    static constexpr int kTrayRetryMs = 1000;

    CNorvikAppServerDlg& Window() { return window_; }
    CTrayWnd& Tray() { return tray_; }

private:
    // Makes the tray icon when the desktop has a notification area; true when it exists.
    bool CreateTray();
    void UpdateToolTip();

    WindowServices services_;
    Clock& clock_;
    std::unique_ptr<RepeatingTimer> trayRetry_;  // while no notification area is there
    bool online_ = false;
    int phones_ = 0;
    CTrayWnd tray_;
    CNorvikAppServerDlg window_;
};

// For the application object: the desktop front end with the real desktop services.
std::unique_ptr<WindowFrontEnd> MakeDesktopFrontEnd(Clock& clock);
