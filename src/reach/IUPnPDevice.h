#pragma once

#include <QString>
#include <memory>
#include <vector>

class IUPnPService;

// One device of a router's description (the root or an embedded one). Used on the UPnP worker only.
class IUPnPDevice {
public:
    virtual ~IUPnPDevice() = default;
    virtual bool FriendlyName(QString& name) const = 0;
    virtual bool UniqueDeviceName(QString& udn) const = 0;
    // The URL of the description document the device was read from; false when unknown.
    virtual bool DocumentUrl(QString& url) const = 0;
    // The embedded devices; false when they cannot be listed.
    virtual bool Children(std::vector<std::shared_ptr<IUPnPDevice>>& children) const = 0;
    // The device's own services; false when they cannot be listed.
    virtual bool Services(std::vector<std::shared_ptr<IUPnPService>>& services) const = 0;
};
