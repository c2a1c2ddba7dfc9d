#pragma once

#include <libgupnp/gupnp.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reach/GObjectRef.h"
#include "reach/IUPnPDeviceFinder.h"

// Device searches through GUPnP control points, one per IPv4 interface that can multicast, on the
// calling thread's default main context. GUPnP reports no end of a search: it is taken as complete
// kSearchCompleteMs after the start, when the answers to its three requests (MX 3) are in. A search
// keeps following devices that appear or leave until it is cancelled.
class GupnpDeviceFinder : public IUPnPDeviceFinder {
public:
    static constexpr unsigned kSearchCompleteMs = 5000;

    // The up, non-loopback interfaces with an IPv4 address that can multicast.
    static std::vector<std::string> MulticastInterfaces();
    // Those interfaces with their IPv4 addresses, as one text that changes when any of them does.
    static std::string InterfaceSignature();
    // Null when no interface can take a UPnP context.
    static std::unique_ptr<GupnpDeviceFinder> Create(const std::atomic<bool>* keepGoing);
    ~GupnpDeviceFinder() override;

    int CreateAsyncFind(const QString& deviceType, IUPnPDeviceFinderCallback* callback) override;
    bool StartAsyncFind(int search) override;
    void CancelAsyncFind(int search) override;

private:
    // A context on the named interface; null when none could be made.
    static GUPnPContext* NewContext(const std::string& interfaceName);
    struct Search {
        GupnpDeviceFinder* owner = nullptr;
        int handle = 0;
        IUPnPDeviceFinderCallback* callback = nullptr;
        std::vector<GObjectRef<GUPnPControlPoint>> points;
        GSource* complete = nullptr;
    };

    explicit GupnpDeviceFinder(const std::atomic<bool>* keepGoing) : keepGoing_(keepGoing) {}
    static void OnAvailable(GUPnPControlPoint* point, GUPnPDeviceProxy* proxy, gpointer search);
    static void OnUnavailable(GUPnPControlPoint* point, GUPnPDeviceProxy* proxy, gpointer search);
    static gboolean OnComplete(gpointer search);
    void Release(Search& search);

    const std::atomic<bool>* keepGoing_;
    std::vector<GObjectRef<GUPnPContext>> contexts_;
    std::map<int, std::unique_ptr<Search>> searches_;
    int nextHandle_ = 0;
};
