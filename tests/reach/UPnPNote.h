#pragma once

#include <cstdint>

#include "common/Ipv4Address.h"

// One report of the UPnP worker as a test records it: which call, and the address it carried.
enum class UPnPNote { MappingFailed, Mapped, GatewayLost, ExternalAddress, ServicesMissing };

struct UPnPNoteEntry {
    UPnPNote kind;
    uint32_t param;  // the address in network byte order; 0 for the calls without one
    bool operator==(const UPnPNoteEntry&) const = default;
};
