#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "reach/IUPnPServiceCallback.h"
#include "reach/SharedText.h"

class DutyQueue;
class IUPnPFinderOwner;
class IUPnPService;
class RouterActivity;

// Following the router once mapped: the 90 s status poll, the router's events about its connection and
// its external address, and the port mapped again when a lost WAN connection comes back. Lives on the
// UPnP worker; other threads read the external address.
class UPnPWanMonitor : public IUPnPServiceCallback {
public:
    // `mapAgain` maps the port on the device's services again; it runs from the duty.
    UPnPWanMonitor(IUPnPFinderOwner& owner, RouterActivity& activity, DutyQueue& duty,
                   std::function<void()> mapAgain);

    // What a check of the WAN connection follows: everything (the 90 s poll), or only a new external
    // address of a connected line (a check asked for between polls; a loss is left to events and the poll).
    enum class WanCheck { kFull, kAddressOnly };
    void GetWanStatus(std::vector<std::shared_ptr<IUPnPService>> services, WanCheck check = WanCheck::kFull);
    void OnExternalIPChanged(const QString& address);
    // IUPnPServiceCallback.
    void StateVariableChanged(IUPnPService& service, const QString& variable, const QString& value) override;

    // The router reported its WAN connection down, and it has not been seen up since.
    bool WanLost() const { return wanLost_; }
    // Forgets the external address and a loss of the connection.
    void Reset();

    // Read by any thread.
    std::optional<Ipv4Address> WanAddress() const { return wanAddress_.Get(); }
    // Written also by the mapping, which asks each service for its address.
    SharedAddress& WanShared() { return wanAddress_; }

private:
    void OnConnectionStatusEvent(const QString& status);
    void WanDown();
    // The router reported its WAN connection up after a loss: the mapping is checked and made again.
    void WanUp();
    void MapAgain();

    IUPnPFinderOwner& owner_;
    RouterActivity& activity_;
    DutyQueue& duty_;
    std::function<void()> mapAgain_;
    bool wanLost_ = false;
    SharedAddress wanAddress_;
};
