#include "window/WindowServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QSystemTrayIcon>
#include <QUrl>

#include "app/StringTable.h"
#include "platform/DefaultApplication.h"
#include "platform/DesktopNotification.h"
#include "platform/TrayHost.h"

namespace {

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, LoadString(IDS_APP_NAME), text, buttons, parent);
    // Modal to the window only, so the tray menu stays usable while the box is open.
    if (parent) box.setWindowModality(Qt::WindowModal);
    // exec() runs its own event loop, so timers and signals are still handled before the answer
    // returns.
    return QMessageBox::StandardButton(box.exec());
}

QString ChooseFolder(QWidget* parent, const QString& title, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

// Builds a new HelpManual for each call, so a manual or reader installed meanwhile is found
// without a restart.
HelpManual::Result OpenInstalledManual() {
    return HelpManual(HelpManual::DefaultFolders(), HelpManual::SystemDesktop()).Open();
}

bool Notify(const QString& summary, const QString& body) {
    return ShowDesktopNotification(summary, body);
}

bool OpenFolder(const QString& folder) {
    // Handing the folder on succeeds even when nothing will open it: asked first, the desktop says
    // whether it has a file manager at all.
    if (DefaultApplicationId(QStringLiteral("inode/directory")) == QString()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

WindowServices DefaultWindowServices() {
    // The values are matched to the fields by position, so this order must follow the struct's
    // declaration.
    return WindowServices{ShowMessageBox,
                          ChooseFolder,
                          QSystemTrayIcon::isSystemTrayAvailable,
                          OpenInstalledManual,
                          ProgramVersion{},
                          TrayHostTakesSingleClicks,
                          OpenFolder,
                          Notify};
}
