#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

// A message bus of the test's own (dbus-daemon), so no system service is involved.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    bool Available() const { return !address_.isEmpty(); }
    // A named connection to the bus; closed with the bus.
    QDBusConnection Connect(const QString& name);

private:
    QProcess process_;
    QString address_;
    QStringList connections_;
};
