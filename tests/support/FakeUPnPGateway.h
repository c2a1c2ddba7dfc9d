#pragma once

#include <cstdint>
#include <optional>

#include "reach/IUPnPGateway.h"

// A UPnP controller that records how the hub drives it.
struct FakeUPnPGateway : IUPnPGateway {
    bool StartUPnPGateway(uint16_t port) override {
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
    UPnPMappingState State() const override {
        return running ? UPnPMappingState::Mapped : UPnPMappingState::Idle;
    }
    std::optional<Ipv4Address> WanAddress() const override { return std::nullopt; }
    void CheckWanStatusNow() override {}

    int starts = 0;
    int stops = 0;
    uint16_t startedPort = 0;
    bool running = false;
    bool shuttingDown = false;
};
