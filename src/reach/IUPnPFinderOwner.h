#pragma once

#include <cstdint>

#include "reach/UPnPNotify.h"

// What the finder needs from the controller that runs it. Called on the UPnP worker.
class IUPnPFinderOwner {
public:
    virtual ~IUPnPFinderOwner() = default;
    virtual void PostNotify(UPnPNotifyCode code, uint32_t param) = 0;
    // The mapping state: 0 none yet or attempting, 1 failed, 2 mapped.
    virtual int MappingState() const = 0;
    virtual void SetMappingState(int state) = 0;
    virtual void MappingSucceeded() = 0;
    virtual void MappingFailed() = 0;
    // Announces `address` (network byte order) unless it is the one announced last.
    virtual void ReportExternalIP(uint32_t address) = 0;
    // Announces `address` in any case and remembers it as the one announced last.
    virtual void AnnounceExternalIP(uint32_t address) = 0;
};
