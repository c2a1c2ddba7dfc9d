#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "common/CurrentUser.h"
#include "http/ActiveClients.h"
#include "http/ConnectionHost.h"
#include "http/HttpServerEvents.h"
#include "http/HttpServerOptions.h"
#include "http/IHttpServer.h"
#include "http/LoginThrottle.h"

class ThumbnailCache;

class CHttpClientThread;
class QSocketNotifier;
class Clock;
class RepeatingTimer;
class SleepInhibitor;

// The HTTP server: the listening socket (accepting on the main thread), one thread per connection,
// the phones that logged in with their one-second idle sweep, and the keep-awake lock while phones
// are active. Reports to its owner through `events`. Every connection thread is joined before the
// server is gone: one that outlasts the stop's wait is kept aside and joined when it ends, at the
// latest by the destructor.
class CHttpServerWnd : public QObject, public IHttpServer, public ConnectionHost {
    Q_OBJECT
public:
    static constexpr int kSweepPeriodMs = 1000;

    // `clock` times the idle sweep, the pause at the descriptor limit and the login throttle.
    CHttpServerWnd(const CurrentUser& currentUser, HttpServerEvents& events, Clock& clock,
                   SleepInhibitor* keepAwake = nullptr, HttpServerOptions options = {},
                   QObject* parent = nullptr);
    ~CHttpServerWnd() override;

    // IHttpServer
    bool StartServer(uint16_t& port, const QString& sharedFolder) override;
    void StopServer() override;
    bool IsListening() const override { return listenFd_ >= 0; }
    bool HasActiveClients() const override { return !activeClients_.IsEmpty(); }

    // ConnectionHost, called by connection threads.
    size_t AddActiveClient(const PeerAddress& peer) override;
    bool TouchActiveClient(const PeerAddress& peer) override;
    size_t RemoveActiveClient(const PeerAddress& peer) override;
    CUserConfigure CurrentAccount() const override { return currentUser_.Get(); }
    int32_t LoginTurn(const PeerAddress& peer) override { return loginThrottle_.Turn(peer.address); }
    uint32_t LoginFailed(const PeerAddress& peer) override { return loginThrottle_.Failed(peer.address); }
    void LoginAccepted(const PeerAddress& peer) override { loginThrottle_.Succeeded(peer.address); }
    void LoginAbandoned(const PeerAddress& peer) override { loginThrottle_.Abandoned(peer.address); }
    void RequestFinished(const RequestReport& report) override { events_.RequestFinished(report); }
    void UploadFinished(const std::string& path) override;
    std::optional<DerivedPicture> MakeDerivedImage(const std::string& path, const std::string& tempFolder,
                                                   PictureAbort& abort) override;

    // The one-second tick: drops at most one phone idle for more than 300 s.
    void SweepIdleClients();
    size_t ConnectionCount() const;
    // Aborted connection threads that had not ended when the stop went on without them.
    size_t LingeringCount() const;
    uint16_t ListeningPort() const;
    size_t ActiveClientCount() const { return activeClients_.Count(); }

private:
    bool Listen(uint16_t port);
    void AcceptConnections();
    void StartConnection(int fd, const PeerAddress& peer);
    // Connections of `address` whose threads still run.
    size_t ConnectionsOf(uint32_t address);
    // Out of descriptors: takes the waiting connection with the spare descriptor and closes it (true), or
    // pauses accepting for a moment, so the listening socket does not wake the loop again and again.
    bool ShedConnection(int error);
    void AbortConnections(std::list<std::shared_ptr<CHttpClientThread>> threads);
    void ReapThread(CHttpClientThread* thread);
    void UpdateKeepAwake();
    void JoinLingeringThreads();

    const CurrentUser& currentUser_;
    HttpServerEvents& events_;
    Clock& clock_;
    SleepInhibitor* keepAwake_;
    HttpServerOptions options_;
    std::unique_ptr<ThumbnailCache> thumbnailCache_;  // with the server's own picture maker only
    ActiveClients activeClients_;
    LoginThrottle loginThrottle_;
    ConnectionFolders folders_;
    int listenFd_ = -1;
    int spareFd_ = -1;  // kept open while listening, given up to accept a connection at the descriptor limit
    QSocketNotifier* acceptNotifier_ = nullptr;
    std::unique_ptr<RepeatingTimer> sweepTimer_;  // while listening

    mutable std::mutex threadLock_;
    std::list<std::shared_ptr<CHttpClientThread>> threads_;
    std::list<std::shared_ptr<CHttpClientThread>> lingering_;
};
