/*
 * Turns the login manager's one signal into two: true, sent before the suspend, becomes
 * Suspending, and false, sent after it, becomes Resumed. The subscription finds the slot by its
 * text signature, so the two must change together.
 */
#include "platform/SuspendWatcher.h"

SuspendWatcher::SuspendWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(OnPrepareForSleep(bool)));
}

void SuspendWatcher::OnPrepareForSleep(bool goingToSleep) {
    if (goingToSleep)
        emit Suspending();
    else
        emit Resumed();
}
