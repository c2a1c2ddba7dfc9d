#pragma once

#include <QString>
#include <cstdint>

// The LAN discovery responder as its owner drives it; tests put doubles in.
class IDiscoveryResponder {
public:
    virtual ~IDiscoveryResponder() = default;
    virtual bool DiscoServerWnd(const QString& computerName, uint16_t httpPort) = 0;
    virtual void DiscoStop() = 0;
};
