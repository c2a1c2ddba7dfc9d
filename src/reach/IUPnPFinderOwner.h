#pragma once

#include "common/Ipv4Address.h"
#include "reach/UPnPReports.h"

// What the finder needs from the controller that runs it. Called on the UPnP worker.
class IUPnPFinderOwner {
public:
    virtual ~IUPnPFinderOwner() = default;
    // The router or its WAN connection went away.
    virtual void GatewayLost() = 0;
    virtual UPnPMappingState MappingState() const = 0;
    virtual void SetMappingState(UPnPMappingState state) = 0;
    virtual void MappingSucceeded() = 0;
    virtual void MappingFailed() = 0;
    // Announces `address` unless it is the one announced last.
    virtual void ReportExternalIP(Ipv4Address address) = 0;
    // Announces `address` in any case and remembers it as the one announced last.
    virtual void AnnounceExternalIP(Ipv4Address address) = 0;
};
