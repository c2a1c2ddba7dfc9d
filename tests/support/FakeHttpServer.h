#pragma once

#include <QString>
#include <cstdint>

#include "http/HttpServerEvents.h"
#include "http/IHttpServer.h"

// An HTTP server without a socket. It records what its owner asked for and, given `events`, reports
// its start and stop as the real server does. A stop while not listening does nothing.
struct FakeHttpServer : IHttpServer {
    bool StartServer(uint16_t& port, const QString& folder) override;
    void StopServer() override;
    bool IsListening() const override { return listening; }
    bool HasActiveClients() const override { return activeClients; }

    HttpServerEvents* events = nullptr;
    uint16_t requestedPort = 0;
    uint16_t movesTo = 0;  // when set, the port the server "finds free" instead of the one asked for
    QString servedFolder;
    bool listening = false;
    bool activeClients = false;
    bool refuseStart = false;  // the server cannot listen
    int starts = 0, stops = 0;
};
