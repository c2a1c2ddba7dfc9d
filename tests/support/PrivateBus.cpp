/*
 * Starts a dbus-daemon as a child process, reads the bus address it prints and opens named
 * connections to it. The address stays empty when the daemon is not found or prints nothing within
 * five seconds.
 */
#include "PrivateBus.h"

#include <QStandardPaths>

PrivateBus::PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty()) return;
    process_.start(daemon, {"--session", "--nofork", "--print-address=1"});
    if (!process_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    process_.terminate();
    process_.waitForFinished(3000);
}

QDBusConnection PrivateBus::Connect(const QString& name) {
    connections_ << name;
    return QDBusConnection::connectToBus(address_, name);
}
