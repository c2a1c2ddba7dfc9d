#pragma once

#include <cstdint>
#include <optional>

#include "common/Ipv4Address.h"
#include "reach/UPnPReports.h"

// The UPnP controller as the hub drives it; tests put doubles in.
class IUPnPGateway {
public:
    virtual ~IUPnPGateway() = default;
    virtual bool StartUPnPGateway(uint16_t httpPort) = 0;
    virtual void StopUPnPGateway() = 0;
    // From now on StartUPnPGateway does nothing.
    virtual void BeginShutdown() = 0;
    virtual bool IsRunning() const = 0;
    virtual UPnPMappingState State() const = 0;
    // The router's external address; none while unknown.
    virtual std::optional<Ipv4Address> WanAddress() const = 0;
    // Asks the worker to look for a new external address of the router at its next duty rather than at
    // the next 90 s poll; a line found down is left to the router's events and the poll. Any thread;
    // nothing while no port is mapped.
    virtual void CheckWanStatusNow() = 0;
};
