#pragma once

#include <QString>
#include <vector>

#include "reach/ActionArgString.h"
#include "reach/ActionResult.h"

class IUPnPServiceCallback;

// One service of a router device, as the control point hands it out. Used on the UPnP worker only.
class IUPnPService {
public:
    virtual ~IUPnPService() = default;
    // The service id ("urn:upnp-org:serviceId:WANIPConn1"); false when it cannot be read.
    virtual bool Id(QString& id) const = 0;
    // Calls `action` with the in-arguments in their declared order; on success `out` holds the
    // out-arguments in their declared order, each typed as the service description declares it.
    virtual ActionResult Invoke(const QString& action, const std::vector<ActionValue>& in,
                                std::vector<ActionValue>& out) = 0;
    // Registers `callback` for this service's events; false when the subscription cannot be made.
    virtual bool AddCallback(IUPnPServiceCallback* callback) = 0;
};
