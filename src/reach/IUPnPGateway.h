#pragma once

#include <QString>
#include <cstdint>

// The UPnP controller as the hub drives it; tests put doubles in.
class IUPnPGateway {
public:
    virtual ~IUPnPGateway() = default;
    virtual bool StartUPnPGateway(uint16_t httpPort) = 0;
    virtual void StopUPnPGateway() = 0;
    // From now on StartUPnPGateway does nothing.
    virtual void BeginShutdown() = 0;
    virtual bool IsRunning() const = 0;
    // 0 idle or attempting, 1 failed (searching again later), 2 mapped.
    virtual int State() const = 0;
    // A copy of the router's external address; empty while unknown.
    virtual QString WanAddress() const = 0;
};
