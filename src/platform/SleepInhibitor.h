#pragma once

#include <QDBusConnection>
#include <QObject>

// Keeps the computer from suspending while wanted, through a "sleep" inhibitor lock of the login
// manager (org.freedesktop.login1). The lock is a file descriptor held open; closing it releases the
// lock. Where no login manager answers, Unavailable is emitted once and nothing else happens.
// Used on the thread that created it; calls never block.
class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    explicit SleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~SleepInhibitor() override;

    // Takes the lock (when `wanted`) or releases it.
    void SetWanted(bool wanted);
    bool IsHeld() const { return fd_ >= 0; }

signals:
    // The lock was taken or released.
    void HeldChanged(bool held);
    // No login manager took the request; later requests are not tried.
    void Unavailable(const QString& reason);

private:
    void Request();
    void Release();

    QDBusConnection bus_;
    bool wanted_ = false;
    bool pending_ = false;
    bool unavailable_ = false;
    int fd_ = -1;
};
