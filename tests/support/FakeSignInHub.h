#pragma once

#include <QList>
#include <QStringList>
#include <cstdint>

#include "app/SignInHub.h"

// The hub as the sign-in sees it: records the log rows, the status pane and the port mapping's starts.
struct FakeSignInHub : SignInHub {
    void AddLogLine(const QString& text) override { rows << text; }
    void SetDiscoveryPane(bool online) override { pane << online; }
    void StartUPnP() override { ++upnpStarts; }
    uint16_t HttpPort() const override { return httpPort; }

    QStringList rows;
    QList<bool> pane;
    int upnpStarts = 0;
    uint16_t httpPort = 38204;
};
