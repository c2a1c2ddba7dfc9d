#pragma once

#include <libgupnp/gupnp.h>

#include <atomic>

#include "reach/GObjectRef.h"
#include "reach/IUPnPDevice.h"

// A device of a router's description reached through GUPnP. Its services are made once, so that a
// service keeps its event subscription for as long as the device is held.
class GupnpDevice : public IUPnPDevice {
public:
    GupnpDevice(GUPnPDeviceInfo* info, const std::atomic<bool>* keepGoing);

    bool FriendlyName(QString& name) const override;
    bool UniqueDeviceName(QString& udn) const override;
    bool DocumentUrl(QString& url) const override;
    bool Children(std::vector<std::shared_ptr<IUPnPDevice>>& children) const override;
    bool Services(std::vector<std::shared_ptr<IUPnPService>>& services) const override;

private:
    GObjectRef<GUPnPDeviceInfo> info_;
    const std::atomic<bool>* keepGoing_;
    mutable bool servicesMade_ = false;
    mutable std::vector<std::shared_ptr<IUPnPService>> services_;
};
