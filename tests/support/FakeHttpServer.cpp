/*
 * Imitates a server's start and stop on plain fields, recording the request first so that even a
 * refused start shows its port and folder.
 */
#include "FakeHttpServer.h"

bool FakeHttpServer::StartServer(uint16_t& port, const QString& folder) {
    requestedPort = port;
    servedFolder = folder;
    if (refuseStart) return false;
    if (movesTo) port = movesTo;
    listening = true;
    ++starts;
    if (events) events->ServerStarted(port);
    return true;
}

void FakeHttpServer::StopServer() {
    if (!listening) return;
    listening = false;
    ++stops;
    if (events) events->ServerStopped();
}
