#pragma once

#include <QString>

class IUPnPService;

// Receives the state-variable events of the services it was registered with, on the UPnP worker.
class IUPnPServiceCallback {
public:
    virtual ~IUPnPServiceCallback() = default;
    virtual void StateVariableChanged(IUPnPService& service, const QString& variable,
                                      const QString& value) = 0;
};
