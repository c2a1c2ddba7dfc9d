#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cstring>

namespace {

const QString kInstanceName = QStringLiteral("QLX_PERSONAL_CLOUD_SERVER");

int OpenLockFile(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::DefaultSocketPath() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + QLatin1Char('/') + kInstanceName;
    return QDir::tempPath() + QLatin1Char('/') + kInstanceName + QStringLiteral("-%1").arg(::getuid());
}

SingleInstance::Claim SingleInstance::Acquire() {
    if (server_) return Claim::Acquired;
    const QString lockPath = socketPath_ + QStringLiteral(".lock");
    const int fd = OpenLockFile(lockPath);
    if (fd < 0) {
        error_ = QStringLiteral("cannot create the instance lock \"%1\": %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
        return Claim::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Claim::AnotherRunning;
        error_ = QStringLiteral("cannot lock \"%1\": %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(error)));
        return Claim::Failed;
    }
    lockFd_ = fd;
    // Holding the lock proves that a socket file left here belongs to a process that is gone.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) return Claim::Acquired;  // still the only instance, just not reachable
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    return Claim::Acquired;
}

bool SingleInstance::IsAnotherRunning() const {
    if (lockFd_ >= 0) return false;
    const int fd = OpenLockFile(socketPath_ + QStringLiteral(".lock"));
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

void SingleInstance::AcceptConnections() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            while (client->canReadLine()) {
                const QString command = QString::fromUtf8(client->readLine()).trimmed();
                if (!command.isEmpty()) emit CommandReceived(command);
            }
        });
    }
}

bool SingleInstance::SendToRunning(const QString& command, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(command.toUtf8() + '\n');
            const bool written = socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            return written;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}
