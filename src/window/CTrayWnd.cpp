/*
 * Keeps a tray icon with its context menu and turns clicks on either into signals, leaving what
 * they mean to the receiver. The menu and the tooltip text live as long as the object, while the
 * icon exists only from a successful Create() to Destroy(). The setters therefore work without an
 * icon, and Create() can make a new one after Destroy().
 */
#include "window/CTrayWnd.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/StringTable.h"

CTrayWnd::CTrayWnd(QObject* parent)
    : QObject(parent), menu_(std::make_unique<QMenu>()), toolTip_(LoadString(IDS_APP_NAME)) {
    menu_->setObjectName(QStringLiteral("trayMenu"));
    QAction* about = menu_->addAction(tr("&About..."), this, &CTrayWnd::AboutRequested);
    about->setObjectName(QStringLiteral("trayAbout"));
    menu_->addSeparator();
    QAction* open = menu_->addAction(tr("&Open"), this, &CTrayWnd::OpenRequested);
    open->setObjectName(QStringLiteral("trayOpen"));
    menu_->addSeparator();
    exit_ = menu_->addAction(tr("E&xit"), this, &CTrayWnd::ExitRequested);
    exit_->setObjectName(QStringLiteral("trayExit"));
}

CTrayWnd::~CTrayWnd() {
    // The icon points to menu_ without owning it. Left to ~QObject as a child, it would be deleted
    // only after menu_ was gone.
    Destroy();
}

bool CTrayWnd::Create(const QIcon& icon, bool available, bool singleClicks) {
    if (!available) return false;
    singleClicks_ = singleClicks;
    // A repeated call keeps the existing icon and ignores the new picture; only the click mode is
    // refreshed.
    if (!icon_) {
        icon_ = new QSystemTrayIcon(icon, this);
        icon_->setToolTip(toolTip_);
        icon_->setContextMenu(menu_.get());
        connect(icon_, &QSystemTrayIcon::activated, this, &CTrayWnd::OnActivated);
    }
    icon_->show();
    return true;
}

void CTrayWnd::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || (singleClicks_ && reason == QSystemTrayIcon::Trigger))
        emit DoubleClicked();
}

void CTrayWnd::Destroy() {
    exitConfirmationShowing_ = false;
    exit_->setEnabled(true);
    delete icon_;
    icon_ = nullptr;
}

void CTrayWnd::SetToolTip(const QString& text) {
    toolTip_ = text;
    if (icon_) icon_->setToolTip(text);
}

void CTrayWnd::SetExitConfirmationShowing(bool showing) {
    exitConfirmationShowing_ = showing;
    exit_->setEnabled(!showing);
}
