#pragma once

#include <QDBusConnection>
#include <QString>

// Shows a notification through the desktop's notification service (org.freedesktop.Notifications),
// with the program's name and icon. The call is not waited for: a slow or missing service never holds
// up the program. False when the call could not even be sent.
bool ShowDesktopNotification(const QString& summary, const QString& body,
                             QDBusConnection bus = QDBusConnection::sessionBus());
