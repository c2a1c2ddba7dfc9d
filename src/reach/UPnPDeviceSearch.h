#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "reach/IUPnPDeviceFinder.h"
#include "reach/SharedText.h"

class DutyQueue;
class IUPnPDevice;
class IUPnPFinderOwner;
class IUPnPService;
class RouterActivity;

// The search for the router: finds the WAN connection device of this computer's default gateway
// (first by its own type, then through the gateway device's tree), collects the device's services and
// follows devices leaving the network. Search events wait in the duty queue. Lives on the UPnP worker;
// other threads read the gateway's address.
class UPnPDeviceSearch : public IUPnPDeviceFinderCallback {
public:
    static constexpr uint32_t kSearchTimeoutMs = 20000;
    static constexpr int kMaxChildLevel = 10;
    static constexpr const char* kFirstSearchType = "urn:schemas-upnp-org:device:WANConnectionDevice:1";
    static constexpr const char* kSecondSearchType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

    using FinderMaker = std::function<std::unique_ptr<IUPnPDeviceFinder>()>;
    // Whether `host` (the host of a device's description URL) is this computer's default gateway.
    using GatewayCheck = std::function<bool(const QString& host)>;
    // What the search hands on: a device's services are ready to be mapped on; the gateway device left.
    struct Listener {
        std::function<void()> servicesFound;
        std::function<void()> gatewayLost;
    };

    UPnPDeviceSearch(IUPnPFinderOwner& owner, FinderMaker makeFinder, RouterActivity& activity,
                     DutyQueue& duty, Listener listener);
    ~UPnPDeviceSearch() override;
    UPnPDeviceSearch(const UPnPDeviceSearch&) = delete;
    UPnPDeviceSearch& operator=(const UPnPDeviceSearch&) = delete;

    // Only devices whose description comes from a host this accepts are used; by default every host.
    void SetGatewayCheck(GatewayCheck check) { gatewayCheck_ = std::move(check); }

    bool InitFinder();
    bool Ready() const { return comReady_; }
    void StartAsyncFind(const QString& deviceType);
    bool IsAsyncFindRunning();
    void StopAsyncFind();
    // The search part of a setup attempt: cancels a running search and starts the first one.
    void StartSetupSearch();
    // A port is mapped: the search need not be waited for any longer.
    void MappingMade() { searching_ = false; }
    // Lets go of the devices and their services.
    void DropDevices();
    // Cancels the search and lets go of the device finder, so that the next InitFinder makes a new one.
    void CloseFinder();
    // Forgets the search's progress and the gateway's address.
    void Reset();

    // IUPnPDeviceFinderCallback: queued for the duty.
    void DeviceAdded(int search, const std::shared_ptr<IUPnPDevice>& device) override;
    void DeviceRemoved(int search, const QString& udn) override;
    void SearchComplete(int search) override;

    // The services of the device processed last.
    const std::vector<std::shared_ptr<IUPnPService>>& Services() const { return services_; }
    // Read by any thread.
    QString GatewayAddress() const { return gatewayAddress_.Get(); }
    const SharedText& GatewayText() const { return gatewayAddress_; }
    // Read on the worker (and by tests).
    bool Searching() const { return searching_; }
    bool SecondSearch() const { return secondSearch_; }
    size_t DeviceCount() const { return devices_.size(); }

private:
    struct DeviceRecord {
        std::shared_ptr<IUPnPDevice> device;
        QString udn;
    };

    void OnDeviceAdded(int search, const std::shared_ptr<IUPnPDevice>& device);
    void OnDeviceRemoved(int search, const QString& udn);
    void OnSearchCompleteEvent();
    bool OnSearchComplete();
    // False when the device is not taken (too deep, unreadable, not the gateway).
    bool AddDevice(const std::shared_ptr<IUPnPDevice>& device, bool withChildren, int level);
    void RemoveDevice(const QString& udn);
    void ProcessDevice(IUPnPDevice& device);

    IUPnPFinderOwner& owner_;
    FinderMaker makeFinder_;
    RouterActivity& activity_;
    DutyQueue& duty_;
    Listener listener_;
    GatewayCheck gatewayCheck_;

    std::unique_ptr<IUPnPDeviceFinder> finder_;
    bool comReady_ = false;
    int search_ = 0;
    bool searching_ = false;
    bool secondSearch_ = false;
    std::vector<DeviceRecord> devices_;
    std::vector<std::shared_ptr<IUPnPService>> services_;
    SharedText gatewayAddress_;
};
