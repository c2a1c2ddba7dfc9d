#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/Clock.h"
#include "platform/WorkerThread.h"
#include "reach/IUPnPFinderOwner.h"
#include "reach/IUPnPGateway.h"
#include "reach/UPnPFinder.h"
#include "reach/UPnPReports.h"

typedef struct _GMainContext GMainContext;

// The UPnP controller: a worker thread that finds the home router, maps the HTTP port (TCP) on it,
// retries every 90 s until a mapping exists, then checks the WAN connection every 90 s, and removes
// its mappings when stopped. Started and stopped by the hub; reports through UPnPReports.
class CUPnPGateway : public IUPnPGateway, public IUPnPFinderOwner {
public:
    static constexpr uint32_t kRetryMs = 90000;
    static constexpr int kStopWaitMs = 5000;
    static constexpr unsigned kDutyMs = 100;
    static constexpr int kCancelWaitMs = 1000;  // for the router's answers to the cancelled subscriptions
    static constexpr const char* kThreadName = "vp-upnp";  // as ps and /proc show the worker

    // Whether a control point can run at all; by default: an IPv4 interface that can multicast.
    using Availability = std::function<bool()>;
    // What identifies the computer's IPv4 adapters and their addresses; a change means the control
    // point's sockets may be bound to an address that is gone.
    using AdapterSignature = std::function<std::string()>;
    static constexpr unsigned kAdapterCheckDuties = 10;  // about once a second

    // `clock` times the retries of the search and the status poll.
    CUPnPGateway(UPnPReports& reports, QString computerName, const Clock& clock);
    ~CUPnPGateway() override;
    CUPnPGateway(const CUPnPGateway&) = delete;
    CUPnPGateway& operator=(const CUPnPGateway&) = delete;

    // Replaces the control point (tests); called before the first start.
    // Without `gatewayCheck` every device is taken; without `adapters` the adapters count as unchanged.
    void SetControlPoint(UPnPFinder::FinderMaker makeFinder, Availability available,
                         UPnPFinder::LocalRoute localRoute, UPnPFinder::GatewayCheck gatewayCheck = {},
                         AdapterSignature adapters = {});

    // False while the program shuts down; true when the worker runs (also when it ran already).
    bool StartUPnPGateway(uint16_t httpPort) override;
    // Stops the worker, which removes this computer's mappings first. Waits kStopWaitMs; a worker still
    // in a router action then is woken and waited for, never killed.
    void StopUPnPGateway() override;
    // From now on StartUPnPGateway does nothing.
    void BeginShutdown() override { shuttingDown_ = true; }

    bool IsRunning() const override { return worker_.IsRunning() && !worker_.StopRequested(); }
    UPnPMappingState State() const override { return state_.load(); }
    // The router's external address; none while unknown.
    std::optional<Ipv4Address> WanAddress() const override;
    void CheckWanStatusNow() override { checkWanNow_ = true; }
    // A copy of the router's LAN address; empty while unknown.
    QString GatewayAddress() const;
    // The external address last announced; none when none was.
    Ipv4Address ExternalAddress() const { return externalAddress_.load(); }
    uint32_t LastAttempt() const { return lastAttempt_.load(); }
    // Duties the worker has completed. Two more than a moment ago means one ran whole since then: a
    // caller sees by it that something did not happen, instead of guessing a time.
    uint32_t DutiesDone() const { return dutiesDone_.load(); }

    // IUPnPFinderOwner (worker thread).
    void GatewayLost() override;
    UPnPMappingState MappingState() const override { return state_.load(); }
    void SetMappingState(UPnPMappingState state) override { state_ = state; }
    void MappingSucceeded() override;
    void MappingFailed() override;
    void ReportExternalIP(Ipv4Address address) override;
    void AnnounceExternalIP(Ipv4Address address) override;

private:
    void UPnPGatewayThread();
    void SetupPortMapping();
    void Duty();
    // A new or lost address of this computer: the control point starts over on the adapters as they are.
    bool AdaptersChanged();
    void FollowAdapters();
    void PostRun();
    void WakeWorker();

    UPnPReports& reports_;
    QString computerName_;
    const Clock& clock_;
    UPnPFinder::FinderMaker makeFinder_;
    Availability available_;
    UPnPFinder::LocalRoute localRoute_;
    UPnPFinder::GatewayCheck gatewayCheck_;
    AdapterSignature adapters_;
    std::string adapterSignature_;
    unsigned dutiesSinceAdapterCheck_ = 0;

    std::mutex controlLock_;  // serialises start and stop
    std::atomic<bool> shuttingDown_{false};
    std::atomic<bool> actionsGo_{true};  // false: a late stop cuts the waits for router answers short
    std::atomic<GMainContext*> context_{nullptr};
    uint16_t httpPort_ = 0;

    std::atomic<UPnPMappingState> state_{UPnPMappingState::Idle};
    std::atomic<Ipv4Address> externalAddress_{};
    std::atomic<uint32_t> lastAttempt_{0};
    std::atomic<bool> checkWanNow_{false};  // the next duty checks the WAN status, whatever the time
    bool busy_ = false;  // the worker's duty is under way (router actions wait on the same context)
    std::atomic<uint32_t> dutiesDone_{0};

    mutable std::mutex finderLock_;  // keeps finder_ in place while another thread reads its addresses
    std::unique_ptr<UPnPFinder> finder_;
    WorkerThread worker_;  // last: the worker ends before the members it uses go
};
