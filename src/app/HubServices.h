#pragma once

#include <QStringList>
#include <functional>
#include <memory>

class AccessLogFile;
class IDiscoveryResponder;
class IHttpServer;
class IUPnPGateway;
class ServerHub;
class XmppSignIn;

// The services the hub drives. The hub makes them in its constructor, with itself as the one they
// report to, and ends them first when it is destroyed; what a run has no use for stays at its default.
class HubServices {
public:
    virtual ~HubServices() = default;
    virtual IHttpServer& Http() = 0;
    virtual IDiscoveryResponder& Discovery() = 0;
    // Internet discovery: the port mapping and the sign-in that follows it; none where the run has
    // no internet discovery.
    virtual IUPnPGateway* UPnP() { return nullptr; }
    virtual XmppSignIn* Xmpp() { return nullptr; }
    // Rebuilds the adapter table without blocking the hub, after the port mapping changed.
    virtual void RefreshAdapters() {}
    // The computer's LAN addresses (dotted), for the rows that say where phones connect; empty
    // while unknown.
    virtual QStringList LanAddresses() { return {}; }
    // Each request also goes to this log, one common-log-format line; none without --access-log.
    virtual AccessLogFile* AccessLog() { return nullptr; }
};

using HubServicesMaker = std::function<std::unique_ptr<HubServices>(ServerHub& hub)>;
