#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "reach/SharedText.h"

class IUPnPFinderOwner;
class IUPnPService;
class IUPnPServiceCallback;
class RouterActivity;

// The port mapping on each WAN connection service of the router's device: its status, the external and
// local addresses, the removal of this computer's earlier mappings and the new permanent mapping of the
// HTTP port (TCP). Lives on the UPnP worker.
class UPnPPortMapping {
public:
    static constexpr uint16_t kMaxMappingIndex = 30;
    static constexpr int kMaxComputerName = 15;  // the mapping description carries at most this much of it

    // The local IPv4 address (dotted) of the interface through which `gateway` (dotted) is reached;
    // empty when there is none.
    using LocalRoute = std::function<QString(const QString& gateway)>;

    // A connected service reports its events to `events`, and the external address it names is written
    // to `wanAddress`; `gateway` is the router's LAN address. `mapped` is told of each new mapping before
    // the owner is.
    UPnPPortMapping(IUPnPFinderOwner& owner, RouterActivity& activity, IUPnPServiceCallback& events,
                    SharedAddress& wanAddress, const SharedText& gateway, LocalRoute localRoute,
                    QString computerName, uint16_t httpPort, std::function<void()> mapped);

    void MapPortOnServices(std::vector<std::shared_ptr<IUPnPService>> services);
    void DeleteExistingPortMappings(IUPnPService& service);
    // Lets go of the WAN IP connection service kept for the retry of an ADSL device.
    void DropIpConnectionService() { ipConnectionService_.reset(); }
    // Forgets this computer's address toward the router.
    void Reset() { localAddress_.clear(); }

    QString LocalAddress() const { return localAddress_; }
    QString Description() const { return QStringLiteral("uc") + computerName_; }

private:
    void MapPort(const std::shared_ptr<IUPnPService>& service);
    QString GetExternalIPAddress(IUPnPService& service);
    void AddPortMapping(IUPnPService& service);

    IUPnPFinderOwner& owner_;
    RouterActivity& activity_;
    IUPnPServiceCallback& events_;
    SharedAddress& wanAddress_;
    const SharedText& gateway_;
    LocalRoute localRoute_;
    QString computerName_;
    uint16_t httpPort_;
    std::function<void()> mapped_;

    QString localAddress_;
    std::shared_ptr<IUPnPService> ipConnectionService_;
    bool adslDevice_ = false;
    bool disconnectedSeen_ = false;
};
