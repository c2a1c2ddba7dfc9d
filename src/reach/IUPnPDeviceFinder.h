#pragma once

#include <QString>
#include <memory>

class IUPnPDevice;

// Receives the events of an asynchronous device search, on the UPnP worker.
class IUPnPDeviceFinderCallback {
public:
    virtual ~IUPnPDeviceFinderCallback() = default;
    virtual void DeviceAdded(int search, const std::shared_ptr<IUPnPDevice>& device) = 0;
    virtual void DeviceRemoved(int search, const QString& udn) = 0;
    virtual void SearchComplete(int search) = 0;
};

// Searches the network for devices of one type. A search keeps reporting devices that appear or
// leave after its completion until it is cancelled. Used on the UPnP worker only.
class IUPnPDeviceFinder {
public:
    virtual ~IUPnPDeviceFinder() = default;
    // A search handle (> 0), or 0 when no search can be made.
    virtual int CreateAsyncFind(const QString& deviceType, IUPnPDeviceFinderCallback* callback) = 0;
    virtual bool StartAsyncFind(int search) = 0;
    virtual void CancelAsyncFind(int search) = 0;
};
