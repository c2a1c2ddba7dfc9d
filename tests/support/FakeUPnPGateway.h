/*
 * Answers the hub from counters and flags alone, with no thread or network behind them.
 */
#pragma once

#include <QString>
#include <cstdint>

#include "reach/IUPnPGateway.h"

// A UPnP controller that records how the hub drives it.
struct FakeUPnPGateway : IUPnPGateway {
    bool StartUPnPGateway(uint16_t port) override {
        // A refused start is not counted and leaves startedPort as it was.
        if (shuttingDown) return false;
        ++starts;
        startedPort = port;
        running = true;
        return true;
    }
    void StopUPnPGateway() override {
        ++stops;
        running = false;
    }
    void BeginShutdown() override { shuttingDown = true; }
    bool IsRunning() const override { return running; }
    // Goes straight to 2, so the unmapped state 1 never appears.
    int State() const override { return running ? 2 : 0; }
    QString WanAddress() const override { return {}; }

    int starts = 0;
    int stops = 0;
    uint16_t startedPort = 0;
    bool running = false;
    bool shuttingDown = false;
};
