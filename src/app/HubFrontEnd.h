#pragma once

#include <QString>
#include <QStringList>

#include "app/StringTable.h"

// What the hub shows a person: the window with its log list, status panes and message boxes, or
// the terminal when running headless.
class HubFrontEnd {
public:
    virtual ~HubFrontEnd() = default;
    // One log row: the local time as "HH:MM:SS" and the text.
    virtual void AddLogRow(const QString& time, const QString& text) = 0;
    // A message box with the program's caption and an exclamation icon; `reason`, when given, says
    // below the text what the system reported.
    virtual void ShowMessage(StringId text, const QString& reason = {}) = 0;
    virtual void SetServerOnline(bool online) = 0;
    virtual void SetDiscoveryOnline(bool online) = 0;
    virtual void ShowWindow(bool show) = 0;
    // Asked before exiting while phones are logged in; false keeps the program running.
    virtual bool ConfirmExit() = 0;
    // The addresses phones connect to ("http://ADDRESS:PORT"), empty while the server is stopped.
    virtual void SetListeningUrls(const QStringList&) {}
    // How many phones are logged in now.
    virtual void SetPhoneCount(int) {}
    // An upload has arrived whole: its path in the shared folder and its size.
    virtual void FileReceived(const QString&, qint64) {}
};
