#pragma once

#include <QString>
#include <cstdint>

#include "common/Clock.h"
#include "reach/DutyQueue.h"
#include "reach/RouterActivity.h"
#include "reach/UPnPDeviceSearch.h"
#include "reach/UPnPPortMapping.h"
#include "reach/UPnPWanMonitor.h"

class IUPnPFinderOwner;

// The control-point logic of the UPnP worker: the search for the router's WAN connection device, the
// port mapping on its services and the WAN monitor, joined here. Lives on the UPnP worker only; other
// threads read the two address texts, each guarded where it is written.
class UPnPFinder {
public:
    static constexpr uint32_t kSearchTimeoutMs = UPnPDeviceSearch::kSearchTimeoutMs;

    using FinderMaker = UPnPDeviceSearch::FinderMaker;
    using LocalRoute = UPnPPortMapping::LocalRoute;
    using GatewayCheck = UPnPDeviceSearch::GatewayCheck;

    UPnPFinder(IUPnPFinderOwner& owner, FinderMaker makeFinder, LocalRoute localRoute, QString computerName,
               uint16_t httpPort, const Clock& clock);
    UPnPFinder(const UPnPFinder&) = delete;
    UPnPFinder& operator=(const UPnPFinder&) = delete;

    // Only devices whose description comes from a host this accepts are used; by default every host.
    void SetGatewayCheck(GatewayCheck check) { search_.SetGatewayCheck(std::move(check)); }

    bool InitFinder() { return search_.InitFinder(); }
    bool IsAsyncFindRunning() { return search_.IsAsyncFindRunning(); }
    // The search part of a setup attempt: cancels a running search and starts the first one.
    void StartSetupSearch() { search_.StartSetupSearch(); }
    // At the worker's end: cancels the search, deletes this computer's mappings from every service
    // held, and lets go of the devices, services and the device finder.
    void PostRun();
    // Lets go of the devices, services, addresses and the device finder without touching the router, so
    // that the next InitFinder makes a new control point.
    void Reset();
    // Handles the search events and router events queued since the last call. The worker calls it from
    // its duty, so that no event is handled in the middle of a router action.
    void DispatchEvents() { duty_.RunAll(); }
    // The 90 s check of the WAN connection once mapped.
    void GetWanStatus() { monitor_.GetWanStatus(search_.Services()); }
    // Between polls: only a new external address of the connected line is looked for.
    void CheckExternalAddress() {
        monitor_.GetWanStatus(search_.Services(), UPnPWanMonitor::WanCheck::kAddressOnly);
    }

    // Read by any thread.
    std::optional<Ipv4Address> WanAddress() const { return monitor_.WanAddress(); }
    QString GatewayAddress() const { return search_.GatewayAddress(); }

    // Read on the worker (and by tests).
    bool WanLost() const { return monitor_.WanLost(); }
    bool Searching() const { return search_.Searching(); }
    size_t DeviceCount() const { return search_.DeviceCount(); }
    size_t ServiceCount() const { return search_.Services().size(); }
    UPnPWanMonitor& Monitor() { return monitor_; }

private:
    void MapPortOnServices() { mapping_.MapPortOnServices(search_.Services()); }
    void Release();

    DutyQueue duty_;
    RouterActivity activity_;
    UPnPWanMonitor monitor_;
    UPnPDeviceSearch search_;
    UPnPPortMapping mapping_;
};
