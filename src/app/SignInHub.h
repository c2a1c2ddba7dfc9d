#pragma once

#include <QString>
#include <cstdint>

// The hub as internet discovery's sign-in sees it: where it tells what happens, and the port mapping
// and HTTP port the phone is told about.
class SignInHub {
public:
    virtual ~SignInHub() = default;
    // One row of the log, stamped with the time.
    virtual void AddLogLine(const QString& text) = 0;
    // Status-bar pane 106: internet discovery online or offline.
    virtual void SetDiscoveryPane(bool online) = 0;
    // Starts the port mapping for the HTTP port unless it runs, internet discovery is off or the
    // program is exiting.
    virtual void StartUPnP() = 0;
    virtual uint16_t HttpPort() const = 0;
};
