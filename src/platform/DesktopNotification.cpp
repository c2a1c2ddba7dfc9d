/*
 * Builds a Notify call for the desktop's notification service and sends it over D-Bus.
 */
#include "platform/DesktopNotification.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool ShowDesktopNotification(const QString& summary, const QString& body, QDBusConnection bus) {
    // D-Bus types follow the C++ types, hence the explicit uint and int; id 0 asks for a new
    // notification instead of replacing one.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's)
    call << QStringLiteral("Vellumport Server") << uint(0) << QStringLiteral("vellumport-server") << summary
         << body << QStringList() << QVariantMap() << int(-1);
    // True means the message was queued, not that a service showed it.
    return bus.isConnected() && bus.send(call);
}
