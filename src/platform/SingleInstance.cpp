#include "platform/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "platform/SystemClock.h"

namespace {

const QString kInstanceName = QStringLiteral("QLX_PERSONAL_CLOUD_SERVER");
// A line that begins with this asks for an answer; other lines are plain commands.
constexpr char kRequestMark = '?';

int RemainingMs(const Deadline& deadline) {
    return int(std::max<int64_t>(1, deadline.Left().count()));
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

int OpenLockFile(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

QString FolderOf(const QString& socketPath) {
    return QFileInfo(socketPath).absolutePath();
}

// Why the folder may not hold this user's socket and lock: it is a link, not a folder, someone else's,
// or others may put or replace entries in it. Empty when it is fine.
QString FolderFault(const QString& folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) return ErrnoText(errno);
    if (S_ISLNK(info.st_mode)) return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid()) return QStringLiteral("it belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("other users may write to it");
    return {};
}

// The user id of the process at the other end of a local socket, or -1.
qint64 PeerUid(qintptr fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? qint64(peer.uid) : -1;
}

qint64 PeerPid(qintptr fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? qint64(peer.pid) : 0;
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
    return QDir::tempPath() + QStringLiteral("/vellumport-server-%1/").arg(::geteuid()) + kInstanceName;
}

bool SingleInstance::PrepareFolder() {
    const QString folder = FolderOf(socketPath_);
    // Made private from the start; a name another user took first is refused below, never used.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        error_ = QStringLiteral("cannot make the folder \"%1\": %2").arg(folder, ErrnoText(errno));
        return false;
    }
    const QString fault = FolderFault(folder);
    if (fault.isEmpty()) return true;
    error_ = QStringLiteral("cannot use the folder \"%1\" for the instance lock: %2").arg(folder, fault);
    return false;
}

SingleInstance::Claim SingleInstance::Acquire() {
    if (server_) return Claim::Acquired;
    if (!PrepareFolder()) return Claim::Failed;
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
    if (!server_->listen(socketPath_)) {
        // Unreachable, a later start would run a second server beside this one.
        error_ = QStringLiteral("cannot listen on \"%1\": %2").arg(socketPath_, server_->errorString());
        delete server_;
        server_ = nullptr;
        ::close(lockFd_);
        lockFd_ = -1;
        return Claim::Failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    return Claim::Acquired;
}

SingleInstance::Claim SingleInstance::AcquireWithin(int timeoutMs) {
    const Deadline deadline{std::chrono::milliseconds(timeoutMs)};
    Claim claim = Acquire();
    while (claim == Claim::AnotherRunning && !deadline.Passed()) {
        QThread::msleep(100);
        claim = Acquire();
    }
    return claim;
}

bool SingleInstance::WaitUntilNoneRunning(int timeoutMs) const {
    const Deadline deadline{std::chrono::milliseconds(timeoutMs)};
    while (IsAnotherRunning()) {
        if (deadline.Passed()) return false;
        QThread::msleep(100);
    }
    return true;
}

bool SingleInstance::IsAnotherRunning() const {
    if (lockFd_ >= 0) return false;
    if (!FolderFault(FolderOf(socketPath_)).isEmpty()) return false;
    // Only looks: without a lock file nobody runs, and none is left behind by asking.
    const int fd = ::open(QFile::encodeName(socketPath_ + QStringLiteral(".lock")).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

void SingleInstance::AcceptConnections() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        if (PeerUid(client->socketDescriptor()) != qint64(::geteuid())) {
            client->abort();
            client->deleteLater();
            continue;
        }
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { ReadLines(client); });
    }
}

void SingleInstance::ReadLines(QLocalSocket* socket) {
    // A handler may open a message box, whose event loop can see the peer hang up and delete the socket.
    const QPointer<QLocalSocket> client(socket);
    while (client && client->canReadLine()) {
        QByteArray line = client->readLine();
        if (line.endsWith('\n')) line.chop(1);
        if (line.startsWith(kRequestMark)) {
            // Requests may carry a password: neither they nor their answers are logged.
            const QByteArray answer = handler_ ? handler_(line.mid(1)) : QByteArray();
            if (!client) return;
            client->write(answer + '\n');
            client->flush();
            continue;
        }
        const QString command = QString::fromUtf8(line).trimmed();
        // Acted on once this read is done: a command may ask the user something first.
        if (!command.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, command] { emit CommandReceived(command); }, Qt::QueuedConnection);
    }
}

bool SingleInstance::ConnectToRunning(QLocalSocket& socket, const Deadline& deadline) const {
    // A socket in a folder another user can write to may be anyone's.
    if (!FolderFault(FolderOf(socketPath_)).isEmpty()) return false;
    do {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(RemainingMs(deadline))) {
            if (PeerUid(socket.socketDescriptor()) == qint64(::geteuid())) return true;
            socket.abort();  // another user listens there: nothing goes to it
            return false;
        }
        socket.abort();
        QThread::msleep(50);
    } while (!deadline.Passed());
    return false;
}

std::optional<QByteArray> SingleInstance::AskRunning(const QByteArray& request, int timeoutMs,
                                                     qint64* pid) const {
    const Deadline deadline{std::chrono::milliseconds(timeoutMs)};
    QLocalSocket socket;
    if (!ConnectToRunning(socket, deadline)) return std::nullopt;
    if (pid) *pid = PeerPid(socket.socketDescriptor());
    socket.write(kRequestMark + request + '\n');
    while (!socket.canReadLine()) {
        if (deadline.Passed() || !socket.waitForReadyRead(RemainingMs(deadline))) return std::nullopt;
    }
    QByteArray answer = socket.readLine();
    answer.chop(1);
    socket.disconnectFromServer();
    return answer;
}

bool SingleInstance::SendToRunning(const QString& command, int timeoutMs, qint64* pid) const {
    const Deadline deadline{std::chrono::milliseconds(timeoutMs)};
    QLocalSocket socket;
    if (!ConnectToRunning(socket, deadline)) return false;
    if (pid) *pid = PeerPid(socket.socketDescriptor());
    socket.write(command.toUtf8() + '\n');
    const bool written = socket.waitForBytesWritten(RemainingMs(deadline));
    socket.disconnectFromServer();
    return written;
}
