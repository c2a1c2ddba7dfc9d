#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Deadline;
class QLocalServer;
class QLocalSocket;

// One running instance per user. The instance holds an exclusive lock on "<socket>.lock" for its
// whole life (the kernel releases it when a process dies, so a crash leaves nothing stale) and
// listens on a local socket through which a later start hands it a command ("open" or "exit"), or
// asks it something and waits for the answer. A request may carry what must never appear on a command
// line, such as a password, so nothing another user controls is trusted: the socket and the lock are
// used only inside a folder of this user's that nobody else may write to (and never through a link),
// and each end talks only to a peer of the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString socketPath = DefaultSocketPath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/QLX_PERSONAL_CLOUD_SERVER; without a runtime folder, the same name in a private
    // folder of this user's in the temporary folder, which the running instance makes.
    static QString DefaultSocketPath();

    enum class Claim { Acquired, AnotherRunning, Failed };
    // Becomes the running instance: Acquired when this process now holds the lock and listens;
    // AnotherRunning when another process holds it; Failed when the lock cannot be made or the socket
    // cannot listen, or the folder is not this user's alone (ErrorText() says why).
    Claim Acquire();
    // Acquire, trying again while another instance holds the lock, for up to `timeoutMs` (an instance
    // that was asked to end needs a few seconds to stop its services).
    Claim AcquireWithin(int timeoutMs);
    QString ErrorText() const { return error_; }
    // True while another process holds the lock.
    bool IsAnotherRunning() const;
    // Waits up to `timeoutMs` for the running instance to end; true when none runs any more.
    bool WaitUntilNoneRunning(int timeoutMs) const;
    // From a later start: hands `command` to the running instance, waiting up to `timeoutMs` for it
    // to listen (it may have just started). False when no instance took it. `pid`, when given, gets
    // the process id of the instance that took it (the kernel's word for the socket's peer).
    bool SendToRunning(const QString& command, int timeoutMs = 5000, qint64* pid = nullptr) const;
    // From a later start: hands `request` (one line, without line feed) to the running instance and
    // waits up to `timeoutMs` for its answer line. Nothing when no instance answered. `pid` as above.
    std::optional<QByteArray> AskRunning(const QByteArray& request, int timeoutMs = 10000,
                                         qint64* pid = nullptr) const;

    // In the running instance: answers each request of a later start (on the main thread).
    using RequestHandler = std::function<QByteArray(const QByteArray& request)>;
    void SetRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }

signals:
    void CommandReceived(const QString& command);

private:
    bool PrepareFolder();
    void AcceptConnections();
    void ReadLines(QLocalSocket* client);
    bool ConnectToRunning(QLocalSocket& socket, const Deadline& deadline) const;

    QString socketPath_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    QString error_;
    RequestHandler handler_;
};
