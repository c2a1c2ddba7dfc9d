#pragma once

#include <QString>
#include <cstdint>

#include "discovery/IDiscoveryResponder.h"

// A discovery responder that records its start ("name:port") and counts its stops.
struct FakeDiscovery : IDiscoveryResponder {
    bool DiscoServerWnd(const QString& name, uint16_t port) override {
        startedWith = name + QStringLiteral(":%1").arg(port);
        return true;
    }
    void DiscoStop() override { ++stops; }

    QString startedWith;
    int stops = 0;
};
