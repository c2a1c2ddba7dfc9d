#pragma once

#include "common/Ipv4Address.h"

// Where the port mapping stands: idle or attempting, failed (searching again later), or mapped.
enum class UPnPMappingState { Idle, Failed, Mapped };

// What the UPnP worker reports to the program. Called on the worker, so an implementation queues each
// report for its own thread.
class UPnPReports {
public:
    virtual ~UPnPReports() = default;
    virtual void OnMappingFailed() = 0;
    virtual void OnMapped() = 0;
    // The router or its WAN connection went away.
    virtual void OnGatewayLost() = 0;
    // The router's external address, new or first known; none when it gave 0.0.0.0.
    virtual void OnExternalAddress(Ipv4Address address) = 0;
    // No interface or UPnP context to search on.
    virtual void OnServicesMissing() = 0;
};
