#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "app/HubServices.h"

// Doubles the test keeps, handed to the hub as its services: the test sees what the hub asked of
// them and sets what they report.
struct HubServiceDoubles {
    IHttpServer& http;
    IDiscoveryResponder& discovery;
    IUPnPGateway* upnp = nullptr;
    std::function<void()> refreshAdapters = [] {};
    std::function<QStringList()> lanAddresses = [] { return QStringList(); };
    std::function<AccessLogFile*()> accessLog = [] { return nullptr; };
};

// The hub's services made of `doubles`, which outlive the hub.
inline HubServicesMaker ServicesOf(HubServiceDoubles doubles) {
    struct View : HubServices {
        explicit View(HubServiceDoubles doubles) : doubles(std::move(doubles)) {}
        IHttpServer& Http() override { return doubles.http; }
        IDiscoveryResponder& Discovery() override { return doubles.discovery; }
        IUPnPGateway* UPnP() override { return doubles.upnp; }
        void RefreshAdapters() override { doubles.refreshAdapters(); }
        QStringList LanAddresses() override { return doubles.lanAddresses(); }
        AccessLogFile* AccessLog() override { return doubles.accessLog(); }
        HubServiceDoubles doubles;
    };
    return [doubles = std::move(doubles)](ServerHub&) { return std::make_unique<View>(doubles); };
}
