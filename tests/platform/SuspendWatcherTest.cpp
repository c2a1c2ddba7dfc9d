/*
 * Plays the login manager on a private bus and checks that one sleep signal with true and one with
 * false give one Suspending and one Resumed.
 */
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QSignalSpy>

#include "PrivateBus.h"
#include "platform/SuspendWatcher.h"

namespace {

TEST(SuspendWatcher, FollowsTheLoginManagersSleepSignal) {
    PrivateBus bus;
    if (!bus.Available()) GTEST_SKIP() << "skipped: needs dbus-daemon";
    QDBusConnection login = bus.Connect("fake-login");
    ASSERT_TRUE(login.registerService("org.freedesktop.login1"));
    // Made before anything is sent, because D-Bus does not keep signals for later subscribers.
    SuspendWatcher watcher(bus.Connect("server"));
    QSignalSpy suspending(&watcher, &SuspendWatcher::Suspending);
    QSignalSpy resumed(&watcher, &SuspendWatcher::Resumed);

    for (bool goingToSleep : {true, false}) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                         "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << goingToSleep;
        ASSERT_TRUE(login.send(signal));
    }
    // The signal with false is sent last and messages from one sender keep their order, so waiting
    // for Resumed covers both.
    EXPECT_TRUE(resumed.wait(3000));
    EXPECT_EQ(suspending.count(), 1);
    EXPECT_EQ(resumed.count(), 1);
}

}  // namespace
