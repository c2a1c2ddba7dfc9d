#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantList>

#include "reach/FirewallBackend.h"

// firewalld over its D-Bus API. The service "vellumport-service" is kept in the permanent configuration
// and enabled in the default zone both permanently and at run time. A new or changed definition reaches
// the run-time configuration only through a reload, so Add reloads firewalld in that case (which, as
// any reload, drops run-time-only changes that were never made permanent).
class FirewalldBackend : public FirewallBackend {
public:
    explicit FirewalldBackend(QDBusConnection bus);

    // Whether firewalld holds its name on `bus`.
    static bool Running(const QDBusConnection& bus);
    static const QString kServiceId;

    QString Name() const override;
    FirewallOutcome Query(uint16_t httpPort, bool& enabled) override;
    FirewallOutcome Add(uint16_t httpPort) override;
    FirewallOutcome Remove() override;

private:
    // Calls `method`; the reply, or the error turned into an outcome (an unknown service counts as
    // `missing` when given).
    FirewallOutcome Call(const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments, QDBusMessage& reply, bool* missing = nullptr);
    FirewallOutcome DefaultZone(QString& zone);
    FirewallOutcome PermanentZonePath(const QString& zone, QString& path);
    // The permanent definition's path, or empty when there is none.
    FirewallOutcome PermanentServicePath(QString& path);
    FirewallOutcome PermanentZoneHas(const QString& zonePath, bool& has);
    FirewallOutcome RuntimeZoneHas(const QString& zone, bool& has);
    FirewallOutcome EnsureDefinition(uint16_t httpPort, bool& changed);

    QDBusConnection bus_;
};
