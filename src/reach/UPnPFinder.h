#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Ticks.h"
#include "reach/ActionResult.h"
#include "reach/IUPnPDeviceFinder.h"
#include "reach/IUPnPServiceCallback.h"

class IUPnPDevice;
class IUPnPFinderOwner;
class IUPnPService;

// The control-point state of the UPnP worker: searches the network for the router's WAN connection
// device, collects its services, maps the HTTP port on each connected WAN connection service, and
// follows the router's external address. Lives on the UPnP worker only; other threads read the two
// address texts through the owner, under its lock.
class UPnPFinder : public IUPnPDeviceFinderCallback, public IUPnPServiceCallback {
public:
    static constexpr uint32_t kSearchTimeoutMs = 20000;
    static constexpr int kMaxChildLevel = 10;
    static constexpr uint16_t kMaxMappingIndex = 30;
    static constexpr int kMaxComputerName = 15;  // the mapping description carries at most this much of it
    static constexpr const char* kFirstSearchType = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
    static constexpr const char* kSecondSearchType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

    using FinderMaker = std::function<std::unique_ptr<IUPnPDeviceFinder>()>;
    // The local IPv4 address (dotted) of the interface through which `gateway` (dotted) is reached;
    // empty when there is none.
    using LocalRoute = std::function<QString(const QString& gateway)>;
    // Whether `host` (the host of a device's description URL) is this computer's default gateway.
    using GatewayCheck = std::function<bool(const QString& host)>;

    UPnPFinder(IUPnPFinderOwner& owner, FinderMaker makeFinder, LocalRoute localRoute, QString computerName,
               uint16_t httpPort, TickSource ticks);
    // Only devices whose description comes from a host this accepts are used; by default every host.
    void SetGatewayCheck(GatewayCheck check) { gatewayCheck_ = std::move(check); }
    ~UPnPFinder() override;
    UPnPFinder(const UPnPFinder&) = delete;
    UPnPFinder& operator=(const UPnPFinder&) = delete;

    // Search.
    bool InitFinder();
    void StartAsyncFind(const QString& deviceType);
    bool IsAsyncFindRunning();
    void StopAsyncFind();
    // The search part of a setup attempt: cancels a running search and starts the first one.
    void StartSetupSearch();
    // At the worker's end: cancels the search, deletes this computer's mappings from every service
    // held, and lets go of the devices, services and the device finder.
    void PostRun();
    // Lets go of the devices, services, addresses and the device finder without touching the router, so
    // that the next InitFinder makes a new control point.
    void Reset();
    // Handles the search events queued since the last call. The worker calls it from its duty, so
    // that no event is handled in the middle of a router action.
    void DispatchEvents();

    // Mapping on the services of a found device.
    void MapPortOnServices();
    void MapPort(const std::shared_ptr<IUPnPService>& service);
    QString GetExternalIPAddress(IUPnPService& service);
    void DeleteExistingPortMappings(IUPnPService& service);
    void AddPortMapping(IUPnPService& service);

    // Following the WAN connection once mapped.
    void GetWanStatus();
    void OnExternalIPChanged(const QString& address);
    // The router reported its WAN connection down, and it has not been seen up since.
    bool WanLost() const { return wanLost_; }

    // Router actions through the action argument string; every call counts as search activity.
    ActionResult Invoke(IUPnPService& service, const QString& action, const QString& input, QString& output);

    // IUPnPDeviceFinderCallback: queued for DispatchEvents.
    void DeviceAdded(int search, const std::shared_ptr<IUPnPDevice>& device) override;
    void DeviceRemoved(int search, const QString& udn) override;
    void SearchComplete(int search) override;
    // IUPnPServiceCallback.
    void StateVariableChanged(IUPnPService& service, const QString& variable, const QString& value) override;

    // Read under the owner's text lock.
    QString WanAddress() const { return wanAddress_; }
    QString GatewayAddress() const { return gatewayAddress_; }

    // Read on the worker (and by tests).
    bool Searching() const { return searching_; }
    bool SecondSearch() const { return secondSearch_; }
    QString LocalAddress() const { return localAddress_; }
    size_t DeviceCount() const { return devices_.size(); }
    size_t ServiceCount() const { return services_.size(); }
    QString Description() const { return QStringLiteral("uc") + computerName_; }

private:
    struct DeviceRecord {
        std::shared_ptr<IUPnPDevice> device;
        QString udn;
    };

    void Release();
    void OnDeviceAdded(int search, const std::shared_ptr<IUPnPDevice>& device);
    void OnDeviceRemoved(int search, const QString& udn);
    void OnSearchCompleteEvent();
    bool OnSearchComplete();
    // False when the device is not taken (too deep, unreadable, not the gateway).
    bool AddDevice(const std::shared_ptr<IUPnPDevice>& device, bool withChildren, int level);
    void RemoveDevice(const QString& udn);
    void ProcessDevice(IUPnPDevice& device);
    void SetWanAddress(const QString& address);
    void OnConnectionStatusEvent(const QString& status);
    void WanDown();
    // The router reported its WAN connection up after a loss: the mapping is checked and made again.
    void WanUp();
    void MapAgain();
    void SetGatewayAddress(const QString& address);

    IUPnPFinderOwner& owner_;
    FinderMaker makeFinder_;
    LocalRoute localRoute_;
    QString computerName_;
    uint16_t httpPort_;
    TickSource ticks_;

    std::unique_ptr<IUPnPDeviceFinder> finder_;
    bool comReady_ = false;
    int search_ = 0;
    bool searching_ = false;
    bool secondSearch_ = false;
    uint32_t lastActivity_ = 0;
    std::vector<DeviceRecord> devices_;
    std::vector<std::shared_ptr<IUPnPService>> services_;
    std::shared_ptr<IUPnPService> ipConnectionService_;
    QString localAddress_;
    QString wanAddress_;
    QString gatewayAddress_;
    bool adslDevice_ = false;
    bool disconnectedSeen_ = false;
    bool wanLost_ = false;
    GatewayCheck gatewayCheck_;
    std::deque<std::function<void()>> events_;
};
