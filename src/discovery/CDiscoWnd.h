#pragma once

#include <netinet/in.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/Clock.h"
#include "discovery/DiscoReply.h"
#include "discovery/IDiscoveryResponder.h"
#include "platform/WorkerThread.h"

class AdapterTable;

// The LAN discovery responder: a worker thread that answers each discovery request on UDP port
// 23077 with the computer name, the HTTP port and the MAC of the adapter on the requester's subnet.
// Started and stopped by the hub; the adapter table belongs to the application.
class CDiscoWnd : public IDiscoveryResponder {
public:
    static constexpr uint16_t DISCO_PORT = 23077;
    static constexpr size_t kRequestSize = 56;
    static constexpr size_t kReceiveBufferSize = 256;
    static constexpr uint32_t kRefreshIntervalMs = 3000;

    CDiscoWnd(AdapterTable& adapters, const Clock& clock);
    ~CDiscoWnd() override;
    CDiscoWnd(const CDiscoWnd&) = delete;
    CDiscoWnd& operator=(const CDiscoWnd&) = delete;

    // Starts the worker; false when one is still at work or it cannot be started.
    bool DiscoServerWnd(const QString& computerName, uint16_t httpPort) override;
    // Stops the worker and waits for it. Any thread; harmless when nothing runs.
    void DiscoStop() override;
    // True while the socket is bound and requests are answered.
    bool IsRunning() const { return running_.load(); }
    // Called on the worker's thread with the errno value when the discovery port cannot be bound (another
    // program has it). Set before the first start.
    void SetBindFailedHandler(std::function<void(int error)> handler) { bindFailed_ = std::move(handler); }

private:
    void DiscoThreadProc();
    bool Init();
    int DiscoRecv();
    int DiscoSend(const sockaddr_in& peer);
    void AnswerRequest(const sockaddr_in& peer);
    void CloseSocket();

    AdapterTable& adapters_;
    const Clock& clock_;
    std::mutex controlLock_;  // serialises start and stop
    std::atomic<bool> running_{false};
    const int wakeFd_;  // eventfd: written by a stop request, it ends the worker's wait
    // The worker's own; written by the start before the worker exists.
    DiscoReply reply_;
    int socket_ = -1;
    uint32_t lastRefresh_ = 0;
    std::function<void(int error)> bindFailed_;
    WorkerThread worker_;  // last: the worker ends before the members it uses go
};
