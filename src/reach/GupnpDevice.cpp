/*
 * Wraps one GUPnP device info and turns its fields, child devices and services into the
 * interface's types; children and services receive the same stop flag.
 */
#include "reach/GupnpDevice.h"

#include "reach/GupnpService.h"

GupnpDevice::GupnpDevice(GUPnPDeviceInfo* info, const std::atomic<bool>* keepGoing)
    : info_(GObjectRef<GUPnPDeviceInfo>::Share(info)), keepGoing_(keepGoing) {}

bool GupnpDevice::FriendlyName(QString& name) const {
    // The friendly name arrives as an allocated copy and is freed below, while the two getters
    // after it borrow strings that the info keeps.
    char* text = gupnp_device_info_get_friendly_name(info_.get());
    if (!text) return false;
    name = QString::fromUtf8(text);
    g_free(text);
    return true;
}

bool GupnpDevice::UniqueDeviceName(QString& udn) const {
    const char* text = gupnp_device_info_get_udn(info_.get());
    if (!text) return false;
    udn = QString::fromUtf8(text);
    return true;
}

bool GupnpDevice::DocumentUrl(QString& url) const {
    const char* text = gupnp_device_info_get_location(info_.get());
    if (!text) return false;
    url = QString::fromUtf8(text);
    return true;
}

bool GupnpDevice::Children(std::vector<std::shared_ptr<IUPnPDevice>>& children) const {
    GList* list = gupnp_device_info_list_devices(info_.get());
    for (GList* item = list; item; item = item->next) {
        auto* child = static_cast<GUPnPDeviceInfo*>(item->data);
        children.push_back(std::make_shared<GupnpDevice>(child, keepGoing_));
        // The list gives a reference with each element; the wrapper has taken its own, so this one
        // is dropped.
        g_object_unref(child);
    }
    g_list_free(list);
    return true;
}

bool GupnpDevice::Services(std::vector<std::shared_ptr<IUPnPService>>& services) const {
    // Later calls hand out the same objects, so a callback added to a service stays registered
    // between calls.
    if (!servicesMade_) {
        GList* list = gupnp_device_info_list_services(info_.get());
        for (GList* item = list; item; item = item->next) {
            auto* service = static_cast<GUPnPServiceInfo*>(item->data);
            if (GUPNP_IS_SERVICE_PROXY(service))
                services_.push_back(std::make_shared<GupnpService>(GUPNP_SERVICE_PROXY(service), keepGoing_));
            g_object_unref(service);
        }
        g_list_free(list);
        servicesMade_ = true;
    }
    services = services_;
    return true;
}
