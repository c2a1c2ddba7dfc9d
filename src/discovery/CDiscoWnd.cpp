#include "discovery/CDiscoWnd.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "common/DebugLog.h"
#include "common/Ipv4Text.h"
#include "discovery/AdapterTable.h"

namespace {

constexpr uint8_t kRequestMagic[] = {0x11, 0xFF, 0xFF, 0x11};

}  // namespace

CDiscoWnd::CDiscoWnd(AdapterTable& adapters, const Clock& clock)
    : adapters_(adapters), clock_(clock), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), worker_([this] {
          const uint64_t one = 1;
          [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
      }) {}

CDiscoWnd::~CDiscoWnd() {
    DiscoStop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool CDiscoWnd::DiscoServerWnd(const QString& computerName, uint16_t httpPort) {
    std::lock_guard control(controlLock_);
    if (worker_.IsRunning()) return false;
    if (wakeFd_ < 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("DiscoServerWnd: cannot start: no eventfd\n");
        return false;
    }
    worker_.Stop();        // a worker that ended by itself
    uint64_t pending = 0;  // the previous stop's wake
    [[maybe_unused]] const ssize_t drained = ::read(wakeFd_, &pending, sizeof pending);
    reply_.SetHeader(computerName, httpPort);
    lastRefresh_ = 0;
    try {
        worker_.Start([this] { DiscoThreadProc(); });
    } catch (const std::system_error& error) {
        if (DebugOn(kDebugErrors)) DebugPrint("DiscoServerWnd: cannot start: %s\n", error.what());
        return false;
    }
    return true;
}

void CDiscoWnd::DiscoStop() {
    std::lock_guard control(controlLock_);
    worker_.Stop();
}

void CDiscoWnd::DiscoThreadProc() {
    if (DebugOn(kDebugTraces)) DebugPrint("DiscoThreadProc: enter\n");
    if (Init()) {
        while (DiscoRecv() >= 0) {
        }
    }
    running_ = false;
    CloseSocket();
    if (DebugOn(kDebugTraces)) DebugPrint("DiscoThreadProc: leave\n");
}

bool CDiscoWnd::Init() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (socket_ < 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("DiscoWnd::Init - socket failed\n");
        return false;
    }
    // No socket options: broadcasts arrive without any, and a port already taken must stay taken.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(DISCO_PORT);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        // Saved first, because logging and closing can change errno.
        const int error = errno;
        if (DebugOn(kDebugErrors)) DebugPrint("discover bind error!\n");
        CloseSocket();
        // Runs on the worker, so the handler must not call DiscoStop, which would make the thread
        // join itself.
        if (bindFailed_) bindFailed_(error);
        return false;
    }
    running_ = true;
    return true;
}

int CDiscoWnd::DiscoRecv() {
    if (socket_ < 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("discovery not inited!\n");
        return -1;
    }
    for (;;) {  // ends with the stop or a failure
        pollfd waits[] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            if (DebugOn(kDebugErrors)) DebugPrint("DiscoRecv(): select error! %d\n", errno);
            return -1;
        }
        if (waits[1].revents != 0 || worker_.StopRequested()) return -1;  // stopped
        if (waits[0].revents == 0) continue;

        // A longer datagram is cut to the buffer; its first bytes are all that is looked at.
        uint8_t buffer[kReceiveBufferSize];
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t got =
            ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // Anyone on the network can send one: it must not switch discovery off.
        if (size_t(got) < kRequestSize) {
            if (DebugOn(kDebugTraces)) DebugPrint("DiscoRecv: short request %d bytes ignored\n", int(got));
            continue;
        }
        if (std::memcmp(buffer, kRequestMagic, sizeof kRequestMagic) != 0) continue;
        AnswerRequest(peer);
    }
}

void CDiscoWnd::AnswerRequest(const sockaddr_in& peer) {
    const uint32_t now = clock_.Ticks();
    if (lastRefresh_ == 0 || TicksSince(lastRefresh_, now) > kRefreshIntervalMs) {
        adapters_.RefreshAdapterTable();
        lastRefresh_ = now;
    }
    // Without a match the reply keeps the MAC of the previous request.
    if (const std::optional<std::string> mac = adapters_.MacForPeer(peer.sin_addr.s_addr))
        reply_.SetMac(*mac);
    DiscoSend(peer);
}

int CDiscoWnd::DiscoSend(const sockaddr_in& peer) {
    if (socket_ < 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("discovery not inited!\n");
        return -1;
    }
    sockaddr_in to = peer;
    to.sin_port = htons(DISCO_PORT);  // the phone listens there, whatever port it sent from
    const auto& bytes = reply_.Bytes();
    if (::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) <
        0) {
        if (DebugOn(kDebugErrors)) DebugPrint("sendto error %d!\n", errno);
        return -1;
    }
    if (DebugOn(kDebugTraces)) DebugPrint("DiscoSend: %s\n", Ipv4Text(to.sin_addr.s_addr).c_str());
    return 0;
}

void CDiscoWnd::CloseSocket() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}
