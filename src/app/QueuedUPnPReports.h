#pragma once

#include <QMetaObject>
#include <QObject>

#include "reach/UPnPReports.h"

// Hands each report of the UPnP worker to `target` on the thread `context` lives on, in the order the
// worker made them.
class QueuedUPnPReports : public UPnPReports {
public:
    QueuedUPnPReports(QObject& context, UPnPReports& target) : context_(context), target_(target) {}

    void OnMappingFailed() override {
        Queue([](UPnPReports& target) { target.OnMappingFailed(); });
    }
    void OnMapped() override {
        Queue([](UPnPReports& target) { target.OnMapped(); });
    }
    void OnGatewayLost() override {
        Queue([](UPnPReports& target) { target.OnGatewayLost(); });
    }
    void OnExternalAddress(Ipv4Address address) override {
        Queue([address](UPnPReports& target) { target.OnExternalAddress(address); });
    }
    void OnServicesMissing() override {
        Queue([](UPnPReports& target) { target.OnServicesMissing(); });
    }

private:
    template <typename Call>
    void Queue(Call call) {
        QMetaObject::invokeMethod(
            &context_, [&target = target_, call] { call(target); }, Qt::QueuedConnection);
    }

    QObject& context_;
    UPnPReports& target_;
};
