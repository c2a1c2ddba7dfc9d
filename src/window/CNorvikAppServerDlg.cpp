#include "window/CNorvikAppServerDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AccountFields.h"
#include "app/ServerSettings.h"
#include "app/StringTable.h"
#include "app/WindowHub.h"
#include "window/AppIcons.h"
#include "window/CAboutDlg.h"
#include "window/CMyStatusBar.h"
#include "window/CXmppSettingsDlg.h"
#include "window/QrCodeImage.h"

namespace {

// The header labels in CreateLogList and the strings in AddLogLine follow this order.
enum LogColumn { kThreadIdColumn = 0, kTimeColumn = 1, kTextColumn = 2 };

// The manual's file, where Help looks for it; the installed folder when none is found.
QString InstalledManual() {
    for (const QString& folder : HelpManual::DefaultFolders()) {
        const QString manual = HelpManual::FindManual(folder);
        if (!manual.isEmpty()) return manual;
    }
    const QStringList folders = HelpManual::DefaultFolders();
    // This path is for the message in OnHelp, so it names a place even though no manual was found
    // there. No separator is added, so the folder must end with one.
    return folders.isEmpty() ? QString() : folders.last() + QStringLiteral("VellumportServer-Manual.pdf");
}

}  // namespace

CNorvikAppServerDlg::CNorvikAppServerDlg(WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    setWindowTitle(LoadString(IDS_WINDOW_TITLE));
    setWindowIcon(ProgramIcon());
    CreateMenus();
    // Created before CreateAddressArea, which puts its label and buttons into this bar.
    statusBar_ = new CMyStatusBar(this);
    setStatusBar(statusBar_);
    CreateAddressArea();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(CreateConfiguration());
    CreateLogList();
    layout->addWidget(log_, 1);
    setCentralWidget(central);
    resize(560, 440);
    SetModified(false);
}

CNorvikAppServerDlg::~CNorvikAppServerDlg() {
    // The override cursor belongs to the whole application and not to this window. If the window
    // is destroyed between OnExitStarted and OnExitFinished, the wait cursor has to be taken off
    // here or it would stay.
    if (exitStarted_ && !closeAllowed_) QApplication::restoreOverrideCursor();
}

void CNorvikAppServerDlg::CreateMenus() {
    QMenu* server = menuBar()->addMenu(tr("&Server"));
    server->addAction(tr("Open Shared &Folder"), this, &CNorvikAppServerDlg::OnOpenSharedFolder)
        ->setObjectName(QStringLiteral("actionOpenSharedFolder"));
    server->addSeparator();
    server->addAction(tr("E&xit"), this, &CNorvikAppServerDlg::OnExit)
        ->setObjectName(QStringLiteral("actionExit"));

    QMenu* settings = menuBar()->addMenu(tr("S&ettings"));
    settings->setToolTipsVisible(true);
    internetDiscovery_ = settings->addAction(tr("&Internet Discovery"));
    internetDiscovery_->setObjectName(QStringLiteral("actionInternetDiscovery"));
    // Internet discovery is off as delivered; the setting "INTERNET_DISCOVERY" offers it.
    internetDiscovery_->setEnabled(false);
    connect(internetDiscovery_, &QAction::triggered, this, &CNorvikAppServerDlg::OnInternetDiscovery);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&Help"), this, &CNorvikAppServerDlg::OnHelp)
        ->setObjectName(QStringLiteral("actionHelp"));
    help->addAction(tr("&About..."), this, &CNorvikAppServerDlg::OnAbout)
        ->setObjectName(QStringLiteral("actionAbout"));
}

QWidget* CNorvikAppServerDlg::CreateConfiguration() {
    auto* group = new QGroupBox(tr("Configuration"), this);
    userName_ = new QLineEdit(group);
    userName_->setObjectName(QStringLiteral("userName"));
    userName_->setMaxLength(kMaxFieldCharacters);
    password_ = new QLineEdit(group);
    password_->setObjectName(QStringLiteral("password"));
    password_->setMaxLength(kMaxFieldCharacters);
    password_->setEchoMode(QLineEdit::Password);
    // Said before typing: the field silently takes no more.
    const QString limit = tr("at most %1 characters").arg(kMaxFieldCharacters);
    password_->setPlaceholderText(limit);
    password_->setToolTip(limit);
    userName_->setToolTip(limit);
    auto* showCharacters = new QCheckBox(tr("show characters"), group);
    showCharacters->setObjectName(QStringLiteral("showCharacters"));
    sharedFolder_ = new QLineEdit(group);
    sharedFolder_->setObjectName(QStringLiteral("sharedFolder"));
    auto* browse = new QPushButton(tr("Browse"), group);
    browse->setObjectName(QStringLiteral("browse"));
    apply_ = new QPushButton(tr("Apply"), group);
    apply_->setObjectName(QStringLiteral("apply"));
    autoStart_ = new QCheckBox(tr("Start automatically when I log in."), group);
    autoStart_->setObjectName(QStringLiteral("autoStart"));
    // Enter on a focused button presses it, as in a dialog; Enter in a field does nothing.
    browse->setAutoDefault(true);
    apply_->setAutoDefault(true);

    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(tr("User Name:"), group), 0, 0);
    grid->addWidget(userName_, 0, 1);
    grid->addWidget(new QLabel(tr("Password:"), group), 0, 2);
    grid->addWidget(password_, 0, 3);
    grid->addWidget(showCharacters, 1, 3);
    grid->addWidget(new QLabel(tr("Shared Folder:"), group), 2, 0);
    grid->addWidget(sharedFolder_, 2, 1, 1, 3);
    grid->addWidget(browse, 2, 4);
    grid->addWidget(autoStart_, 3, 0, 1, 4);
    grid->addWidget(apply_, 3, 4);
    // Off until asked for: a notification per file would be noise for most people.
    notifyReceived_ = new QCheckBox(tr("Notify me when a file has been received."), group);
    notifyReceived_->setObjectName(QStringLiteral("notifyReceived"));
    grid->addWidget(notifyReceived_, 4, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    for (QLineEdit* edit : {userName_, password_, sharedFolder_})
        connect(edit, &QLineEdit::textChanged, this, [this] { SetModified(true); });
    connect(autoStart_, &QCheckBox::clicked, this, [this] { SetModified(true); });
    connect(showCharacters, &QCheckBox::toggled, this, &CNorvikAppServerDlg::OnShowCharacters);
    connect(browse, &QPushButton::clicked, this, &CNorvikAppServerDlg::OnBrowse);
    connect(notifyReceived_, &QCheckBox::clicked, this, [this](bool on) {
        if (hub_) hub_->Settings().SetNotifyOnReceive(on);
    });
    connect(apply_, &QPushButton::clicked, this, &CNorvikAppServerDlg::OnApply);
    return group;
}

void CNorvikAppServerDlg::CreateAddressArea() {
    address_ = new QLabel(tr("Phones cannot connect yet"), statusBar_);
    address_->setObjectName(QStringLiteral("address"));
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    copyAddress_ = new QPushButton(tr("Copy"), statusBar_);
    copyAddress_->setObjectName(QStringLiteral("copyAddress"));
    copyAddress_->setToolTip(tr("Copy the address phones connect to"));
    showQrCode_ = new QPushButton(tr("QR Code"), statusBar_);
    showQrCode_->setObjectName(QStringLiteral("showQrCode"));
    showQrCode_->setToolTip(
        tr("Show the address as a QR code: a phone's camera opens the shared folder in the phone's browser"));
    statusBar_->insertWidget(0, address_, 1);
    statusBar_->insertWidget(1, copyAddress_);
    statusBar_->insertWidget(2, showQrCode_);
    connect(copyAddress_, &QPushButton::clicked, this, &CNorvikAppServerDlg::OnCopyAddress);
    connect(showQrCode_, &QPushButton::clicked, this, &CNorvikAppServerDlg::OnShowQrCode);
    SetListeningUrls({});
}

void CNorvikAppServerDlg::SetListeningUrls(const QStringList& urls) {
    urls_ = urls;
    address_->setText(urls.isEmpty() ? tr("Phones cannot connect yet")
                                     : tr("Phones connect to %1").arg(urls.first()));
    // The address opens the shared folder in any browser too (after the account's password).
    address_->setToolTip(urls.isEmpty() ? QString()
                                        : tr("Phones connect here; in a browser the address opens the shared "
                                             "folder, to look at, download and upload files:\n%1")
                                              .arg(urls.join(QLatin1Char('\n'))));
    copyAddress_->setEnabled(!urls.isEmpty());
    showQrCode_->setEnabled(!urls.isEmpty());
}

bool CNorvikAppServerDlg::NotifyOnReceive() const {
    return notifyReceived_->isChecked();
}

void CNorvikAppServerDlg::OnCopyAddress() {
    if (!urls_.isEmpty()) QGuiApplication::clipboard()->setText(urls_.first());
}

void CNorvikAppServerDlg::OnShowQrCode() {
    if (urls_.isEmpty() || modalChild_) return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("qrCodeDialog"));
    dialog->setWindowTitle(LoadString(IDS_APP_NAME));
    // The dialog deletes itself once closed. modalChild_ is a QPointer and becomes null then,
    // which lets the next dialog open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* picture = new QLabel(dialog);
    picture->setObjectName(QStringLiteral("qrCode"));
    picture->setPixmap(QPixmap::fromImage(QrCodeImage(urls_.first())));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* caption = new QLabel(urls_.first(), dialog);
    caption->setAlignment(Qt::AlignCenter);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(caption);
    auto* close = new QPushButton(tr("Close"), dialog);
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(close);
    modalChild_ = dialog;
    dialog->open();
}

void CNorvikAppServerDlg::OnOpenSharedFolder() {
    if (!hub_) return;
    const QString folder = hub_->SharedFolder();
    // An opener that was not supplied is reported in the same way as one that failed.
    if (!services_.openFolder || !services_.openFolder(folder))
        ShowMessage(
            tr("The shared folder %1 could not be opened: no file manager is set for folders.").arg(folder));
}

void CNorvikAppServerDlg::CreateLogList() {
    log_ = new QTreeWidget(this);
    log_->setObjectName(QStringLiteral("log"));
    log_->setColumnCount(3);
    log_->setHeaderLabels(
        {QStringLiteral("ThreadID"), LoadString(IDS_COLUMN_TIME), LoadString(IDS_COLUMN_LOG)});
    log_->setRootIsDecorated(false);
    log_->setUniformRowHeights(true);
    log_->setSelectionBehavior(QAbstractItemView::SelectRows);
    log_->setSelectionMode(QAbstractItemView::SingleSelection);
    log_->header()->setStretchLastSection(false);
    log_->header()->setSectionsMovable(false);
    // Hidden after the header is set up: hidden earlier, Qt keeps its room at the left.
    log_->setColumnHidden(kThreadIdColumn, true);
    // The columns have no automatic stretch, so eventFilter sets their widths when the list is
    // shown or resized.
    log_->installEventFilter(this);
}

bool CNorvikAppServerDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == log_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        ResizeLogColumns();
    // The event is only observed here; the list still has to receive it.
    return QMainWindow::eventFilter(watched, event);
}

void CNorvikAppServerDlg::ResizeLogColumns() {
    // "Time" takes a fifth of the list's width, "Log" the rest less room for a vertical scroll bar.
    const int width = log_->contentsRect().width();
    const int scrollBar = log_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, log_);
    log_->setColumnWidth(kTimeColumn, width / 5);
    // With a width of 500 and a scroll bar of 16, "Time" gets 100 and "Log" 400 - 16 = 384. In a
    // very narrow list the result could fall below zero, hence qMax.
    log_->setColumnWidth(kTextColumn, qMax(0, width * 4 / 5 - scrollBar));
}

void CNorvikAppServerDlg::AttachHub(WindowHub* hub) {
    hub_ = hub;
    connect(hub_, &WindowHub::ExitFinished, this, &CNorvikAppServerDlg::OnExitFinished);
    // Changed from the command line: the fields show what is in effect, so that a later Apply does
    // not put the old values back.
    connect(hub_, &WindowHub::ConfigurationChanged, this, [this] {
        ShowInternetDiscoveryOffered();
        ShowStoredValues();
        autoStart_->setChecked(hub_->AutoStartShown());
        SetModified(false);
    });
}

void CNorvikAppServerDlg::OnInitDialog(bool showAtStart) {
    ShowInternetDiscoveryOffered();
    notifyReceived_->setChecked(hub_->Settings().NotifyOnReceive());
    ShowStoredValues();
    autoStart_->setChecked(hub_->AutoStartShown());
    SetModified(false);
    show();
    hub_->Open(showAtStart);
}

void CNorvikAppServerDlg::ShowInternetDiscoveryOffered() {
    const bool offered = hub_->InternetDiscoveryOffered();
    internetDiscovery_->setEnabled(offered);
    // A grey command says how to offer it.
    const QString hint =
        offered ? QString() : tr("Off; start the program once with --internet-discovery on to offer it");
    internetDiscovery_->setToolTip(hint);
    internetDiscovery_->setStatusTip(hint);
}

void CNorvikAppServerDlg::ShowStoredValues() {
    const CUserConfigure current = hub_->Current().Get();
    userName_->setText(current.userName);
    password_->setText(current.password);
    // The folder being served, which may differ from the account's stored home folder.
    sharedFolder_->setText(hub_->SharedFolder());
}

void CNorvikAppServerDlg::SetModified(bool modified) {
    apply_->setEnabled(modified);
}

void CNorvikAppServerDlg::AddLogLine(const QString& time, const QString& text) {
    auto* row = new QTreeWidgetItem(log_, {QStringLiteral("0"), time, text});
    // A long row ("Listening on http://...:PORT, sharing FOLDER") is cut at the column's edge.
    row->setToolTip(kTextColumn, text);
    log_->setCurrentItem(row);
    log_->scrollToItem(row);
}

// trayShown_ is asked at each call and not remembered. It is called without a check, so
// SetTrayShown needs a real function.
void CNorvikAppServerDlg::ShowMainAction(bool show) {
    if (show) {
        BringForward();
    } else if (trayShown_()) {
        hide();
    } else {
        showMinimized();
    }
}

void CNorvikAppServerDlg::Activate(QWidget* window) {
    // show() alone would leave a minimised window minimised. showNormal() is kept to that case
    // because it would also undo a maximised window.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void CNorvikAppServerDlg::BringForward() {
    Activate(this);
    // Activated second, so that it ends up above the window and has the focus.
    if (modalChild_) Activate(modalChild_);
}

void CNorvikAppServerDlg::RestoreWindow() {
    Activate(this);
}

void CNorvikAppServerDlg::ShowMessage(const QString& text) {
    // While a dialog is open, it is the one that asked: a box owned by the main window would open
    // behind the dialog, which then looks frozen.
    QWidget* owner =
        modalChild_ && modalChild_->isVisible() ? static_cast<QWidget*>(modalChild_.data()) : this;
    services_.messageBox(owner, QMessageBox::Warning, text, QMessageBox::Ok);
}

bool CNorvikAppServerDlg::AskExit() {
    const QMessageBox::StandardButton answer = services_.messageBox(
        this, QMessageBox::Question, LoadString(IDS_CONFIRM_EXIT), QMessageBox::Ok | QMessageBox::Cancel);
    // Kept for OnExit, which gets no answer back from the hub's exit command. Anything but OK,
    // including closing the box, counts as declined.
    exitDeclined_ = answer != QMessageBox::Ok;
    return !exitDeclined_;
}

void CNorvikAppServerDlg::OnAbout() {
    // A second request brings the open dialog forward instead of stacking another on it.
    if (modalChild_) {
        BringForward();
        return;
    }
    auto* about = new CAboutDlg(services_.version, this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the window, not the whole program, so the tray menu keeps working while it is open.
    about->setWindowModality(Qt::WindowModal);
    modalChild_ = about;
    // The command may come while the window is hidden or minimised, and a window-modal dialog
    // needs its parent on screen.
    Activate(this);
    about->open();
}

void CNorvikAppServerDlg::OnInternetDiscovery() {
    if (modalChild_) {
        BringForward();
        return;
    }
    auto* dialog = new CXmppSettingsDlg(
        hub_->Settings(), [this](const QString& text) { ShowMessage(text); }, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The values are read while accepted is being sent. WA_DeleteOnClose deletes the dialog later,
    // from the event loop, so it still exists here.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        hub_->AcceptXmppAccount(dialog->Account(), dialog->Password(), dialog->AutoSignIn());
    });
    modalChild_ = dialog;
    Activate(this);
    dialog->open();
}

void CNorvikAppServerDlg::OnHelp() {
    switch (services_.openManual()) {
        case HelpManual::Result::NoReader:
            ShowMessage(LoadString(IDS_NO_PDF_READER).arg(InstalledManual()));
            break;
        case HelpManual::Result::NoManual:
            ShowMessage(tr("Can't found the manual file."));
            break;
        // A start that failed shows no message here, just like a success.
        case HelpManual::Result::Opened:
        case HelpManual::Result::StartFailed:
            break;
    }
}

void CNorvikAppServerDlg::OnExit() {
    if (!hub_) return;
    // Cleared first, or a refusal from an earlier attempt would still count. If the question is
    // not asked this time, the flag stays false and the exit goes ahead.
    exitDeclined_ = false;
    hub_->ExitCommand(true);
    if (!exitDeclined_) OnExitStarted();
}

void CNorvikAppServerDlg::OnExitStarted() {
    // When the hub finishes during ExitCommand itself, OnExitFinished has already run and
    // closeAllowed_ is set. Setting the wait cursor now would leave it on with nothing to remove
    // it.
    if (exitStarted_ || closeAllowed_) return;
    exitStarted_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Closed as if cancelled, so an open account dialog does not hand its values to the hub.
    if (modalChild_) modalChild_->reject();
}

void CNorvikAppServerDlg::OnExitFinished() {
    // The cursor is restored only if OnExitStarted set it, as the hub may finish an exit that did
    // not begin with OnExit.
    if (exitStarted_) QApplication::restoreOverrideCursor();
    closeAllowed_ = true;
    // A dialog may have been opened since OnExitStarted closed the earlier one.
    if (modalChild_) modalChild_->reject();
}

void CNorvikAppServerDlg::OnApply() {
    if (!hub_) return;
    const ApplyRequest request{userName_->text(), password_->text(), sharedFolder_->text(),
                               autoStart_->isChecked()};
    const ApplyResult result = hub_->Apply(request);
    switch (result.status) {
        case ApplyStatus::FieldBlank:
            // The text fields go back to what is in effect, dropping all three typed values and
            // not just the blank one.
            ShowStoredValues();
            return;
        case ApplyStatus::FolderNotCreated:
            // The typed path stays, selected, so that the person can correct or replace it.
            sharedFolder_->setFocus();
            sharedFolder_->selectAll();
            return;
        case ApplyStatus::NotStored:
            // In effect, but not written (the debug log says why): Apply stays enabled to try again.
            autoStart_->setChecked(result.autoStart);
            if (result.changed) hub_->RestartServer();
            return;
        case ApplyStatus::Applied:
            break;
    }
    SetModified(false);
    // The hub's answer is shown, which may differ from what was ticked.
    autoStart_->setChecked(result.autoStart);
    if (result.changed) hub_->RestartServer();
}

void CNorvikAppServerDlg::OnBrowse() {
    const QString current = sharedFolder_->text();
    const QString chosen = services_.chooseFolder(this, LoadString(IDS_SELECT_FOLDER), current);
    // An empty result means that no folder was chosen and leaves the field alone. A new one goes
    // through textChanged and so turns Apply on; nothing is in effect until Apply is pressed.
    if (!chosen.isEmpty() && chosen != current) sharedFolder_->setText(chosen);
}

void CNorvikAppServerDlg::OnShowCharacters(bool show) {
    password_->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

void CNorvikAppServerDlg::closeEvent(QCloseEvent* event) {
    // The program ends only by the exit command; the close box puts the window away.
    if (closeAllowed_) {
        event->accept();
        return;
    }
    // Ignoring the event keeps Qt from closing the window; ShowMainAction then hides it, or
    // minimises it when there is no tray icon.
    event->ignore();
    ShowMainAction(false);
}
