#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the computer is about to suspend and when it has resumed, from the login manager's
// PrepareForSleep signal. Where no login manager exists, nothing is ever reported.
class SuspendWatcher : public QObject {
    Q_OBJECT
public:
    explicit SuspendWatcher(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

signals:
    void Suspending();
    void Resumed();

private slots:
    void OnPrepareForSleep(bool goingToSleep);
};
