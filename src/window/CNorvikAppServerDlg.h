#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "window/WindowServices.h"

class CMyStatusBar;
class QAction;
class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class WindowHub;

// The program's window "Vellumport Server": the account, the shared folder, the start with the
// desktop session, and the log of server events. It shows the hub's state and hands what the
// person does to the hub. The close box hides it into the tray; only the exit command ends it.
class CNorvikAppServerDlg : public QMainWindow {
    Q_OBJECT
public:
    explicit CNorvikAppServerDlg(WindowServices services = DefaultWindowServices(),
                                 QWidget* parent = nullptr);
    ~CNorvikAppServerDlg() override;

    void AttachHub(WindowHub* hub);
    // Without a tray icon the close box and "/start" minimise the window instead of hiding it; checked
    // when the window is put away, as the notification area may come and go.
    void SetTrayShown(std::function<bool()> shown) { trayShown_ = std::move(shown); }

    // Where phones connect, in the status area with buttons that copy it and show it as a QR code.
    void SetListeningUrls(const QStringList& urls);
    QStringList ListeningUrls() const { return urls_; }
    // Whether the person asked to be told of each file received.
    bool NotifyOnReceive() const;

    // The opening: fills the fields from the hub's configuration, shows the window and opens the hub.
    void OnInitDialog(bool showAtStart);

    // A log row: "0", the time and the text; the new row becomes the selected one and is scrolled to.
    void AddLogLine(const QString& time, const QString& text);
    CMyStatusBar* StatusBar() const { return statusBar_; }
    // Brings the program forward, or hides the window.
    void ShowMainAction(bool show);
    // Tray "&Open": the window comes forward, and the open modal child above it.
    void BringForward();
    // Tray double click: the window is restored, shown and brought forward.
    void RestoreWindow();

    // A message box captioned "Vellumport Server" with the exclamation icon.
    void ShowMessage(const QString& text);
    // The question before exiting while phones are logged in; true for OK.
    bool AskExit();
    // The About box or another modal child while one is open.
    QDialog* ModalChild() const { return modalChild_; }

    void OnAbout();
    // "&Internet Discovery": the account dialog; its OK hands the account to the hub.
    void OnInternetDiscovery();
    void OnHelp();
    // The exit command, asking first when phones are logged in.
    void OnExit();
    void OnApply();
    void OnBrowse();
    void OnShowCharacters(bool show);
    void OnOpenSharedFolder();
    void OnCopyAddress();
    void OnShowQrCode();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    QWidget* CreateConfiguration();
    void CreateLogList();
    void CreateAddressArea();
    void ResizeLogColumns();
    // Apply can be pressed only while something was modified.
    void SetModified(bool modified);
    void ShowInternetDiscoveryOffered();
    void ShowStoredValues();
    // Once the exit command runs: wait cursor, modal child closed.
    void OnExitStarted();
    void OnExitFinished();
    void Activate(QWidget* window);

    WindowServices services_;
    WindowHub* hub_ = nullptr;
    CMyStatusBar* statusBar_ = nullptr;
    QLineEdit* userName_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* sharedFolder_ = nullptr;
    QPushButton* apply_ = nullptr;
    QCheckBox* autoStart_ = nullptr;
    QTreeWidget* log_ = nullptr;
    QAction* internetDiscovery_ = nullptr;
    QLabel* address_ = nullptr;
    QPushButton* copyAddress_ = nullptr;
    QPushButton* showQrCode_ = nullptr;
    QCheckBox* notifyReceived_ = nullptr;
    QStringList urls_;
    std::function<bool()> trayShown_ = [] { return true; };
    QPointer<QDialog> modalChild_;
    bool exitDeclined_ = false;
    bool exitStarted_ = false;
    bool closeAllowed_ = false;
};
