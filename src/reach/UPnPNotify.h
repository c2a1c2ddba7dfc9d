#pragma once

#include <cstdint>

// What the UPnP worker reports to the hub.
enum UPnPNotifyCode : int {
    UPNP_MAPPING_FAILED = 0,
    UPNP_MAPPING_SUCCEEDED = 1,
    UPNP_GATEWAY_LOST = 2,
    UPNP_EXTERNAL_IP = 3,  // parameter: the external IPv4 address in network byte order, or 0
    UPNP_SERVICES_MISSING = 4,
};

// The hub's side: called on the UPnP worker, so an implementation queues the report for its own thread.
class IUPnPNotifyTarget {
public:
    virtual ~IUPnPNotifyTarget() = default;
    virtual void PostUPnPNotify(UPnPNotifyCode code, uint32_t param) = 0;
};
