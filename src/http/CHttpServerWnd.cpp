#include "http/CHttpServerWnd.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QSocketNotifier>
#include <algorithm>
#include <system_error>

#include "common/Clock.h"
#include "common/DebugLog.h"
#include "common/DefaultPort.h"
#include "common/Ipv4Text.h"
#include "http/CHttpClientThread.h"
#include "http/images/DerivedImage.h"
#include "http/images/ThumbnailCache.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemClock.h"

namespace {

constexpr int kListenAttempts = 5;
// The system's largest backlog: a phone opens several connections at once (a folder of thumbnails), and
// a connection beyond the backlog waits a second for its handshake to be sent again.
constexpr int kListenBacklog = SOMAXCONN;
constexpr int kUploadFinishedEvent = 3;
// How long accepting pauses when no descriptor is left for a new connection.
constexpr int kAcceptPauseMs = 100;

int OpenSpareDescriptor() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

}  // namespace

CHttpServerWnd::CHttpServerWnd(const CurrentUser& currentUser, HttpServerEvents& events, Clock& clock,
                               SleepInhibitor* keepAwake, HttpServerOptions options, QObject* parent)
    : QObject(parent),
      currentUser_(currentUser),
      events_(events),
      clock_(clock),
      keepAwake_(keepAwake),
      options_(std::move(options)),
      activeClients_(
          clock,
          ActiveClients::Events{
              [this](uint32_t address) { events_.PhoneLoggedIn(Ipv4Address::FromNetworkOrder(address)); },
              [this](uint32_t address) { events_.PhoneLoggedOut(Ipv4Address::FromNetworkOrder(address)); },
              [this] {
                  QMetaObject::invokeMethod(this, &CHttpServerWnd::UpdateKeepAwake, Qt::QueuedConnection);
              },
          }),
      loginThrottle_(clock) {
    if (!options_.makeDerivedImage) {
        if (!options_.thumbnailCacheFolder.empty())
            thumbnailCache_ =
                std::make_unique<ThumbnailCache>(options_.thumbnailCacheFolder, options_.thumbnailCacheBytes);
        options_.makeDerivedImage = [cache = thumbnailCache_.get()](const std::string& path,
                                                                    const std::string& tempFolder,
                                                                    PictureAbort& abort) {
            return ::MakeDerivedImage(path, tempFolder, &abort, cache);
        };
    }
    if (keepAwake_) {
        connect(keepAwake_, &SleepInhibitor::Unavailable, this, [](const QString& reason) {
            if (DebugOn(kDebugErrors))
                DebugPrint("CHttpServerWnd: cannot keep the computer awake: %s\n", qUtf8Printable(reason));
        });
    }
}

CHttpServerWnd::~CHttpServerWnd() {
    StopServer();
    JoinLingeringThreads();
}

bool CHttpServerWnd::StartServer(uint16_t& port, const QString& sharedFolder) {
    if (IsListening()) return false;
    for (int attempt = 0; attempt < kListenAttempts; ++attempt) {
        if (Listen(port)) {
            port = ListeningPort();  // the system's choice when port 0 was asked for
            folders_ = ConnectionFolders{QFile::encodeName(sharedFolder).toStdString(),
                                         QFile::encodeName(QDir::tempPath()).toStdString()};
            spareFd_ = OpenSpareDescriptor();
            acceptNotifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, this);
            connect(acceptNotifier_, &QSocketNotifier::activated, this, &CHttpServerWnd::AcceptConnections);
            // Enabled here, explicitly: the notifier's first member call is then not made at the descriptor
            // limit, where the type checks of sanitized builds fail for want of a descriptor of their own.
            acceptNotifier_->setEnabled(true);
            sweepTimer_ = clock_.Repeating(kSweepPeriodMs, this, [this] { SweepIdleClients(); });
            events_.ServerStarted(port);
            return true;
        }
        port = RandomDefaultPort();
    }
    return false;
}

bool CHttpServerWnd::Listen(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("CHttpServerWnd: create socket fail %d.\n", errno);
        return false;
    }
    // Lets a restarted server take its port back while old connections linger in TIME_WAIT; it never lets
    // two listeners share a port.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("CHttpServerWnd: create socket fail %d.\n", errno);
        ::close(fd);
        return false;
    }
    if (::listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    return true;
}

uint16_t CHttpServerWnd::ListeningPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (listenFd_ < 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void CHttpServerWnd::AcceptConnections() {
    for (;;) {
        sockaddr_in peerAddress{};
        socklen_t size = sizeof peerAddress;
        const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peerAddress), &size, SOCK_CLOEXEC);
        if (fd >= 0) {
            StartConnection(fd, PeerAddress{peerAddress.sin_addr.s_addr, peerAddress.sin_port});
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) &&
            ShedConnection(errno))
            continue;
        return;  // EAGAIN: nothing more waiting
    }
}

size_t CHttpServerWnd::ConnectionsOf(uint32_t address) {
    std::lock_guard guard(threadLock_);
    return size_t(std::count_if(threads_.begin(), threads_.end(), [address](const auto& thread) {
        return thread->Peer().address == address && !thread->HasEnded();
    }));
}

void CHttpServerWnd::StartConnection(int fd, const PeerAddress& peer) {
    // One address cannot tie up threads without bound (nor guess on as many connections as it likes).
    if (!LoginThrottle::MayConnect(peer.address, ConnectionsOf(peer.address))) {
        if (DebugOn(kDebugErrors))
            DebugPrint("CHttpServerWnd: too many connections from %s, closed\n",
                       Ipv4Text(peer.address).c_str());
        ::close(fd);
        return;
    }
    auto thread = std::make_shared<CHttpClientThread>(
        fd, options_.receiveTimeoutMs, options_.sendTimeoutMs, peer, folders_, *this,
        [this](CHttpClientThread* ended) {
            QMetaObject::invokeMethod(
                this, [this, ended] { ReapThread(ended); }, Qt::QueuedConnection);
        });
    try {
        thread->Start(options_.startThread);
    } catch (const std::system_error& error) {
        // No thread (a task limit, no memory): this connection is closed, the others are served on.
        if (DebugOn(kDebugErrors))
            DebugPrint("CHttpServerWnd:: create thread fail %d.\n", error.code().value());
        return;  // the thread object closes the socket
    }
    {
        std::lock_guard guard(threadLock_);
        threads_.push_back(thread);
    }
    if (DebugOn(kDebugTraces))
        DebugPrint("CHttpServerWnd:: Accept %s:%d\n", Ipv4Text(peer.address).c_str(), int(ntohs(peer.port)));
}

bool CHttpServerWnd::ShedConnection(int error) {
    if (DebugOn(kDebugErrors)) DebugPrint("CHttpServerWnd: accept fail %d.\n", error);
    if (spareFd_ >= 0) {
        ::close(spareFd_);
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        spareFd_ = OpenSpareDescriptor();
        if (fd >= 0) return true;
    }
    // No spare descriptor (or the system as a whole is out of them): the listening socket is left alone for
    // a moment instead of waking the loop at once again.
    acceptNotifier_->setEnabled(false);
    clock_.SingleShot(kAcceptPauseMs, acceptNotifier_, [this] {
        if (spareFd_ < 0) spareFd_ = OpenSpareDescriptor();
        acceptNotifier_->setEnabled(true);
    });
    return false;
}

void CHttpServerWnd::ReapThread(CHttpClientThread* ended) {
    std::shared_ptr<CHttpClientThread> thread;
    {
        std::lock_guard guard(threadLock_);
        // The pointer only names a thread that has ended: a newer one may have its address by now.
        const auto matches = [ended](const auto& candidate) {
            return candidate.get() == ended && candidate->HasEnded();
        };
        for (auto* list : {&threads_, &lingering_}) {
            const auto it = std::find_if(list->begin(), list->end(), matches);
            if (it == list->end()) continue;
            thread = *it;
            list->erase(it);
            break;
        }
    }
    if (thread) thread->Stop();  // already taken by the stop otherwise
}

void CHttpServerWnd::AbortConnections(std::list<std::shared_ptr<CHttpClientThread>> threads) {
    // Every connection is told first, so they all end at once, and the wait is shared by all of them.
    // The wait blocks this thread and runs none of its events: a stop is never interleaved with other
    // work of the hub or the window. The connection threads only queue calls to this thread, so none of
    // them waits for it while it ends.
    for (const auto& thread : threads) thread->RequestStop();
    const Deadline deadline{std::chrono::milliseconds(options_.abortWaitMs)};
    for (const auto& thread : threads) {
        thread->WaitForEnd(deadline.Left());
        // Still in a step that cannot be cut short (a picture, an fsync): it goes on using this server,
        // which joins it when it ends.
        if (!thread->HasEnded()) {
            std::lock_guard guard(threadLock_);
            lingering_.push_back(thread);
        }
    }
}

void CHttpServerWnd::StopServer() {
    if (!IsListening()) return;
    sweepTimer_.reset();
    delete acceptNotifier_;
    acceptNotifier_ = nullptr;
    ::close(listenFd_);
    listenFd_ = -1;
    if (spareFd_ >= 0) ::close(spareFd_);
    spareFd_ = -1;
    std::list<std::shared_ptr<CHttpClientThread>> threads;
    {
        std::lock_guard guard(threadLock_);
        threads.swap(threads_);
    }
    AbortConnections(std::move(threads));
    events_.ServerStopped();
}

void CHttpServerWnd::JoinLingeringThreads() {
    std::list<std::shared_ptr<CHttpClientThread>> lingering;
    {
        std::lock_guard guard(threadLock_);
        lingering.swap(lingering_);
    }
    for (const auto& thread : lingering) {
        if (DebugOn(kDebugEvents) && !thread->HasEnded())
            DebugPrint("CHttpServerWnd: waiting for a connection thread to end.\n");
        thread->Stop();
    }
}

size_t CHttpServerWnd::AddActiveClient(const PeerAddress& peer) {
    return activeClients_.Add(peer.address, peer.port);
}

bool CHttpServerWnd::TouchActiveClient(const PeerAddress& peer) {
    return activeClients_.Touch(peer.address, peer.port);
}

size_t CHttpServerWnd::RemoveActiveClient(const PeerAddress& peer) {
    return activeClients_.Remove(peer.address);
}

void CHttpServerWnd::UploadFinished(const std::string& path) {
    QMetaObject::invokeMethod(
        this,
        [path] {
            if (DebugOn(kDebugTraces))
                DebugPrint("OnHttpThreadMsg: %d - \"%s\"\n", kUploadFinishedEvent, path.c_str());
        },
        Qt::QueuedConnection);
}

std::optional<DerivedPicture> CHttpServerWnd::MakeDerivedImage(const std::string& path,
                                                               const std::string& tempFolder,
                                                               PictureAbort& abort) {
    // Pictures are made of regular files only: decoding a named pipe would wait for a writer forever. The
    // empty name answers 404, as for a picture that could not be made.
    if (const std::optional<DerivedImageKind> kind = FindDerivedImageKind(path)) {
        struct stat status {};
        const std::string source = DerivedImageSource(path, *kind);
        if (::stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return DerivedPicture{};
    }
    return options_.makeDerivedImage(path, tempFolder, abort);
}

void CHttpServerWnd::SweepIdleClients() {
    activeClients_.SweepIdle();
}

void CHttpServerWnd::UpdateKeepAwake() {
    if (keepAwake_) keepAwake_->SetWanted(!activeClients_.IsEmpty());
}

size_t CHttpServerWnd::ConnectionCount() const {
    std::lock_guard guard(threadLock_);
    return threads_.size();
}

size_t CHttpServerWnd::LingeringCount() const {
    std::lock_guard guard(threadLock_);
    return lingering_.size();
}
