#pragma once

#include <QObject>
#include <memory>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the desktop's notification area, with its tooltip "Vellumport Server".
// A double click asks for the window; the context menu offers "&About...", "&Open" and "E&xit", with
// "E&xit" greyed while the exit confirmation is showing.
class CTrayWnd : public QObject {
    Q_OBJECT
public:
    explicit CTrayWnd(QObject* parent = nullptr);
    ~CTrayWnd() override;

    // Shows the icon when the desktop has a notification area (`available`); false otherwise.
    bool Create(const QIcon& icon, bool available);
    void Destroy();
    bool IsCreated() const { return icon_ != nullptr; }

    void SetExitConfirmationShowing(bool showing);
    bool ExitConfirmationShowing() const { return exitConfirmationShowing_; }

    QMenu* Menu() const { return menu_.get(); }
    QAction* ExitAction() const { return exit_; }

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
};
