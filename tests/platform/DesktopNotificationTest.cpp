/*
 * Checks over a private D-Bus that a desktop notification leaves the program as one Notify call
 * with the expected name, icon and texts. A fake service on one connection takes the well-known
 * object path and name, and the function under test sends through a second connection to the same
 * bus.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>

#include "PrivateBus.h"
#include "platform/DesktopNotification.h"

namespace {

// The desktop's notification service as far as the program uses it: it records each Notify.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received;  // app name, icon, summary and body of each call

public slots:
    // The parameter types form the D-Bus signature that a call has to match, so changing one would
    // keep calls from reaching this slot.
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        received << app << icon << summary << body;
        return 1;
    }
};

TEST(DesktopNotification, ReachesTheNotificationServiceWithTheProgramsNameAndIcon) {
    PrivateBus bus;
    if (!bus.Available()) GTEST_SKIP() << "skipped: needs dbus-daemon";
    QDBusConnection desktop = bus.Connect("fake-desktop");
    FakeNotifications service;
    ASSERT_TRUE(
        desktop.registerObject("/org/freedesktop/Notifications", &service,
                               QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService("org.freedesktop.Notifications"));

    ASSERT_TRUE(ShowDesktopNotification("File received", "/upload/a.jpg (77 bytes)", bus.Connect("server")));
    // The fake lives in this thread, so its slot runs only while events are processed; the loop
    // ends at the first recorded call or after 3 seconds.
    QElapsedTimer waited;
    waited.start();
    while (service.received.isEmpty() && waited.elapsed() < 3000) QCoreApplication::processEvents();
    EXPECT_EQ(service.received, (QStringList{"Vellumport Server", "vellumport-server", "File received",
                                             "/upload/a.jpg (77 bytes)"}));
}

}  // namespace

#include "DesktopNotificationTest.moc"
