/*
 * Asks the session bus whether a StatusNotifierItem watcher is registered; without a bus the
 * answer is false. The query waits for the bus to reply.
 */
#include "platform/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

bool TrayHostTakesSingleClicks() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}
