#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "app/ProgramVersion.h"
#include "window/HelpManual.h"

class QWidget;

// What the window asks of the desktop. Tests replace these, so nothing blocks on a person.
struct WindowServices {
    // A message box captioned "Vellumport Server"; returns the button pressed.
    std::function<QMessageBox::StandardButton(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        messageBox;
    // The folder chooser, opened on `startFolder`; empty when nothing was chosen.
    std::function<QString(QWidget* parent, const QString& title, const QString& startFolder)> chooseFolder;
    // Whether the desktop has a notification area for the tray icon.
    std::function<bool()> systemTrayAvailable;
    // Opens the user manual.
    std::function<HelpManual::Result()> openManual;
    ProgramVersion version;
    // Whether the notification area reports each click as a single activation only (none: it does not).
    std::function<bool()> trayTakesSingleClicks;
    // Opens a folder in the desktop's file manager; false when nothing could open it.
    std::function<bool(const QString& folder)> openFolder;
    // A desktop notification with a summary and a body; false when no notification service took it.
    std::function<bool(const QString& summary, const QString& body)> notify;
};

// The real desktop: QMessageBox, QFileDialog, QSystemTrayIcon and the installed manual.
WindowServices DefaultWindowServices();
