#include "window/DesktopFrontEnd.h"

#include <QApplication>
#include <cstdio>

#include "app/ServerHub.h"
#include "window/AppIcons.h"
#include "window/CMyStatusBar.h"

DesktopFrontEnd::DesktopFrontEnd(WindowServices services)
    : services_(services), window_(std::move(services)) {
    // The window hides instead of closing, and dialogs may close while it is hidden: only the exit
    // command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("vellumport-server"));
    QObject::connect(&tray_, &CTrayWnd::AboutRequested, &window_, &CNorvikAppServerDlg::OnAbout);
    QObject::connect(&tray_, &CTrayWnd::OpenRequested, &window_, &CNorvikAppServerDlg::BringForward);
    QObject::connect(&tray_, &CTrayWnd::ExitRequested, &window_, &CNorvikAppServerDlg::OnExit);
    QObject::connect(&tray_, &CTrayWnd::DoubleClicked, &window_, &CNorvikAppServerDlg::RestoreWindow);
}

DesktopFrontEnd::~DesktopFrontEnd() {
    tray_.Destroy();
}

void DesktopFrontEnd::Attach(ServerHub& hub) {
    window_.AttachHub(&hub);
    QObject::connect(&hub, &ServerHub::ExitFinished, &tray_, &CTrayWnd::Destroy);
}

void DesktopFrontEnd::Open(bool showAtStart) {
    const bool singleClicks = services_.trayTakesSingleClicks && services_.trayTakesSingleClicks();
    const bool tray = tray_.Create(ProgramIcon(), services_.systemTrayAvailable(), singleClicks);
    if (!tray)
        std::fprintf(stderr,
                     "VellumportServer: no notification area; the window is minimised instead of hidden\n");
    window_.SetTrayAvailable(tray);
    window_.OnInitDialog(showAtStart);
}

void DesktopFrontEnd::AddLogRow(const QString& time, const QString& text) {
    window_.AddLogLine(time, text);
}

void DesktopFrontEnd::ShowMessage(StringId text) {
    window_.ShowMessage(LoadString(text));
}

void DesktopFrontEnd::ShowMessageText(const QString& text) {
    window_.ShowMessage(text);
}

void DesktopFrontEnd::SetServerOnline(bool online) {
    window_.StatusBar()->SetPaneState(CMyStatusBar::kServerPane, online);
}

void DesktopFrontEnd::SetDiscoveryOnline(bool online) {
    window_.StatusBar()->SetPaneState(CMyStatusBar::kDiscoveryPane, online);
}

void DesktopFrontEnd::ShowWindow(bool show) {
    window_.ShowMainAction(show);
}

bool DesktopFrontEnd::ConfirmExit() {
    tray_.SetExitConfirmationShowing(true);
    const bool leave = window_.AskExit();
    // After OK the program is ending, so "E&xit" stays greyed.
    if (!leave) tray_.SetExitConfirmationShowing(false);
    return leave;
}

std::unique_ptr<WindowFrontEnd> MakeDesktopFrontEnd() {
    return std::make_unique<DesktopFrontEnd>();
}
