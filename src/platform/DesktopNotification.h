#pragma once

#include <QString>

// Shows a notification through the desktop's notification service (org.freedesktop.Notifications on
// the session bus), with the program's name and icon. False when no service took it.
bool ShowDesktopNotification(const QString& summary, const QString& body);
