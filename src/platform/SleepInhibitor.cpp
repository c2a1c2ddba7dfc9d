/*
 * Holds a login manager inhibitor as an open descriptor and follows the latest wish given to
 * SetWanted. Request asks over D-Bus without waiting, and its reply handler stores the descriptor
 * or marks the service unavailable. Since the wish can change while a call is under way, the
 * handler checks it again once the reply is in.
 */
#include "platform/SleepInhibitor.h"

#include <unistd.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

}  // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

SleepInhibitor::~SleepInhibitor() {
    if (fd_ >= 0) ::close(fd_);
}

void SleepInhibitor::SetWanted(bool wanted) {
    wanted_ = wanted;
    // A call under way blocks a second one, whose descriptor would overwrite and leak the first.
    if (wanted_ && fd_ < 0 && !pending_ && !unavailable_) Request();
    if (!wanted_ && fd_ >= 0) Release();
}

void SleepInhibitor::Request() {
    if (!bus_.isConnected()) {
        unavailable_ = true;
        emit Unavailable(QStringLiteral("no system bus"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Vellumport Server")
         << QStringLiteral("Phones are connected") << QStringLiteral("block");
    pending_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        pending_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            unavailable_ = true;
            emit Unavailable(reply.error().message());
            return;
        }
        // The reply object closes its own descriptor when it goes out of scope, so the lock
        // survives only through this duplicate.
        const int fd = ::dup(reply.value().fileDescriptor());
        // A failed duplicate leaves the service marked available, so the next SetWanted(true) asks
        // again.
        if (fd < 0) return;
        fd_ = fd;
        emit HeldChanged(true);
        // SetWanted(false) during the call found no descriptor to close, so the lock is given back
        // here.
        if (!wanted_) Release();
    });
}

void SleepInhibitor::Release() {
    ::close(fd_);
    fd_ = -1;
    emit HeldChanged(false);
}
