#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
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
// A line that begins with this asks for an answer; other lines are plain commands.
constexpr char kRequestMark = '?';

int RemainingMs(const QDeadlineTimer& deadline) {
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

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
        error_ = QStringLiteral("cannot create the instance lock \"%1\": %2")
                     .arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
        return Claim::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Claim::AnotherRunning;
        error_ = QStringLiteral("cannot lock \"%1\": %2")
                     .arg(lockPath, QString::fromLocal8Bit(std::strerror(error)));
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
    // Only looks: without a lock file nobody runs, and none is left behind by asking.
    const int fd =
        ::open(QFile::encodeName(socketPath_ + QStringLiteral(".lock")).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

void SingleInstance::AcceptConnections() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { ReadLines(client); });
    }
}

void SingleInstance::ReadLines(QLocalSocket* client) {
    while (client->canReadLine()) {
        QByteArray line = client->readLine();
        if (line.endsWith('\n')) line.chop(1);
        if (line.startsWith(kRequestMark)) {
            // Requests may carry a password: neither they nor their answers are logged.
            const QByteArray answer = handler_ ? handler_(line.mid(1)) : QByteArray();
            client->write(answer + '\n');
            client->flush();
            continue;
        }
        const QString command = QString::fromUtf8(line).trimmed();
        if (!command.isEmpty()) emit CommandReceived(command);
    }
}

bool SingleInstance::ConnectToRunning(QLocalSocket& socket, const QDeadlineTimer& deadline) const {
    do {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(RemainingMs(deadline))) return true;
        socket.abort();
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

std::optional<QByteArray> SingleInstance::AskRunning(const QByteArray& request, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!ConnectToRunning(socket, deadline)) return std::nullopt;
    socket.write(kRequestMark + request + '\n');
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(RemainingMs(deadline))) return std::nullopt;
    }
    QByteArray answer = socket.readLine();
    answer.chop(1);
    socket.disconnectFromServer();
    return answer;
}

bool SingleInstance::SendToRunning(const QString& command, int timeoutMs, qint64* pid) const {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!ConnectToRunning(socket, deadline)) return false;
    if (pid) {
        ucred peer{};
        socklen_t size = sizeof peer;
        *pid = ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
                   ? peer.pid
                   : 0;
    }
    socket.write(command.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(RemainingMs(deadline));
    socket.disconnectFromServer();
    return written;
}
