#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <memory>

class QAction;
class QIcon;
class QMenu;

// The program's icon in the desktop's notification area, with its tooltip "Vellumport Server".
// A double click asks for the window (a single click, where the notification area reports no double
// clicks); the context menu offers "&About...", "&Open" and "E&xit", with
// "E&xit" greyed while the exit confirmation is showing.
class CTrayWnd : public QObject {
    Q_OBJECT
public:
    explicit CTrayWnd(QObject* parent = nullptr);
    ~CTrayWnd() override;

    // Shows the icon when the desktop has a notification area (`available`); false otherwise.
    // `singleClicks`: the area reports every click as a single activation, never as a double click.
    bool Create(const QIcon& icon, bool available, bool singleClicks = false);
    void Destroy();
    bool IsCreated() const { return icon_ != nullptr; }

    // The icon's tooltip: the program's name and what it is doing. Kept for an icon made later.
    void SetToolTip(const QString& text);
    QString ToolTip() const { return toolTip_; }

    void SetExitConfirmationShowing(bool showing);
    bool ExitConfirmationShowing() const { return exitConfirmationShowing_; }

    QMenu* Menu() const { return menu_.get(); }
    QAction* ExitAction() const { return exit_; }

    // A click on the icon, as the notification area reports it.
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

signals:
    void AboutRequested();
    void OpenRequested();
    void ExitRequested();
    void DoubleClicked();

private:
    std::unique_ptr<QMenu> menu_;
    QAction* exit_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
    bool exitConfirmationShowing_ = false;
    bool singleClicks_ = false;
    QString toolTip_;
};
