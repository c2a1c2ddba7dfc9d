#pragma once

#include <QString>
#include <cstdint>

// The HTTP service as its owner drives it; tests put doubles in.
class IHttpServer {
public:
    virtual ~IHttpServer() = default;
    // Starts listening for the shared folder. `port` is the wanted port on the way in and the port
    // actually used on the way out (the server moves to another one when the wanted one is taken).
    virtual bool StartServer(uint16_t& port, const QString& sharedFolder) = 0;
    virtual void StopServer() = 0;
    virtual bool IsListening() const = 0;
    // True while at least one phone is logged in.
    virtual bool HasActiveClients() const = 0;
};
