/*
 * Joins the hub to the main window and the tray icon: calls from the hub go to the window, the
 * status bar panes or the tooltip, and tray signals go to the window's commands. Attach has to
 * come before Open, because the last step of Open makes the window open the hub. The tooltip is
 * rebuilt as a whole from online_, phones_ and the window's address list whenever one of them is
 * changed here.
 */
#include "window/DesktopFrontEnd.h"

#include <QApplication>
#include <cstdio>

#include "app/WindowHub.h"
#include "window/AppIcons.h"
#include "window/CMyStatusBar.h"

// services_ is declared before window_ and so copies the argument before it is moved from;
// swapping the two members would leave services_ with an emptied object.
DesktopFrontEnd::DesktopFrontEnd(Clock& clock, WindowServices services)
    : services_(services), clock_(clock), window_(std::move(services)) {
    // The window hides instead of closing, and dialogs may close while it is hidden: only the exit
    // command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("vellumport-server"));
    QObject::connect(&tray_, &CTrayWnd::AboutRequested, &window_, &CNorvikAppServerDlg::OnAbout);
    QObject::connect(&tray_, &CTrayWnd::OpenRequested, &window_, &CNorvikAppServerDlg::BringForward);
    QObject::connect(&tray_, &CTrayWnd::ExitRequested, &window_, &CNorvikAppServerDlg::OnExit);
    QObject::connect(&tray_, &CTrayWnd::DoubleClicked, &window_, &CNorvikAppServerDlg::RestoreWindow);
}

// window_ is declared last and destroyed first, so the icon is taken away here, before its
// commands lose their target. After a normal exit ExitFinished has already called Destroy, which
// makes this a second call.
DesktopFrontEnd::~DesktopFrontEnd() {
    tray_.Destroy();
}

void DesktopFrontEnd::Attach(WindowHub& hub) {
    window_.AttachHub(&hub);
    QObject::connect(&hub, &WindowHub::ExitFinished, &tray_, &CTrayWnd::Destroy);
}

// The tray check is installed before OnInitDialog, which may put the window away at once. The
// tooltip text is set before there is an icon, as the tray keeps it for one made later.
void DesktopFrontEnd::Open(bool showAtStart) {
    // Checked each time the window is put away: the panel may come after the program, or go.
    window_.SetTrayShown([this] { return tray_.IsCreated() && services_.systemTrayAvailable(); });
    UpdateToolTip();
    if (!CreateTray()) {
        std::fprintf(stderr,
                     "VellumportServer: no notification area yet; the window is minimised instead of hidden "
                     "until one appears\n");
        // The timer is stopped and not reset from inside its own callback, since destroying it
        // there would destroy the lambda while it runs.
        trayRetry_ = clock_.Repeating(kTrayRetryMs, &tray_, [this] {
            if (CreateTray()) trayRetry_->Stop();
        });
    }
    window_.OnInitDialog(showAtStart);
}

// Both questions are put to the desktop on every attempt, since a panel that starts late may
// answer differently. An absent trayTakesSingleClicks counts as false, while systemTrayAvailable
// must be set.
bool DesktopFrontEnd::CreateTray() {
    const bool singleClicks = services_.trayTakesSingleClicks && services_.trayTakesSingleClicks();
    return tray_.Create(ProgramIcon(), services_.systemTrayAvailable(), singleClicks);
}

// Builds up to three lines: online with two addresses and one phone gives the program name,
// "Serving at A, B" and "1 phone logged in". No phones reads "0 phones logged in"; offline, the
// count is left out.
void DesktopFrontEnd::UpdateToolTip() {
    QString text = LoadString(IDS_APP_NAME);
    const QStringList urls = window_.ListeningUrls();
    if (!online_)
        text += QStringLiteral("\nStopped");
    else if (!urls.isEmpty())
        text += QStringLiteral("\nServing at %1").arg(urls.join(QStringLiteral(", ")));
    else
        text += QStringLiteral("\nServing");
    if (online_)
        text += phones_ == 1 ? QStringLiteral("\n1 phone logged in")
                             : QStringLiteral("\n%1 phones logged in").arg(phones_);
    tray_.SetToolTip(text);
}

// The window takes the list first, because UpdateToolTip reads it back from there.
void DesktopFrontEnd::SetListeningUrls(const QStringList& urls) {
    window_.SetListeningUrls(urls);
    UpdateToolTip();
}

void DesktopFrontEnd::SetPhoneCount(int count) {
    phones_ = count;
    UpdateToolTip();
}

void DesktopFrontEnd::FileReceived(const QString& path, qint64 size) {
    // The person's choice is read for each file, so changing it takes effect with the next one.
    if (!window_.NotifyOnReceive() || !services_.notify) return;
    // The name comes from a phone; notification servers may read the body as markup.
    services_.notify(QStringLiteral("File received"),
                     QStringLiteral("%1 (%2 bytes)").arg(path.toHtmlEscaped()).arg(size));
}

void DesktopFrontEnd::AddLogRow(const QString& time, const QString& text) {
    window_.AddLogLine(time, text);
}

void DesktopFrontEnd::ShowMessage(StringId text, const QString& reason) {
    window_.ShowMessage(reason.isEmpty() ? LoadString(text)
                                         : LoadString(text) + QStringLiteral("\n\n") + reason);
}

void DesktopFrontEnd::ShowMessageText(const QString& text) {
    window_.ShowMessage(text);
}

void DesktopFrontEnd::SetServerOnline(bool online) {
    window_.StatusBar()->SetPaneState(CMyStatusBar::kServerPane, online);
    online_ = online;
    // The count is cleared so that the next start does not show phones from the previous run
    // before SetPhoneCount is called.
    if (!online) phones_ = 0;
    UpdateToolTip();
}

void DesktopFrontEnd::SetDiscoveryOnline(bool online) {
    window_.StatusBar()->SetPaneState(CMyStatusBar::kDiscoveryPane, online);
}

void DesktopFrontEnd::ShowWindow(bool show) {
    window_.ShowMainAction(show);
}

// The exit command is greyed before the question because AskExit waits for the answer while the
// tray menu can still be used, and a second exit command must not come in meanwhile.
bool DesktopFrontEnd::ConfirmExit() {
    tray_.SetExitConfirmationShowing(true);
    const bool leave = window_.AskExit();
    // After OK the program is ending, so "E&xit" stays greyed.
    if (!leave) tray_.SetExitConfirmationShowing(false);
    return leave;
}

std::unique_ptr<WindowFrontEnd> MakeDesktopFrontEnd(Clock& clock) {
    return std::make_unique<DesktopFrontEnd>(clock);
}
