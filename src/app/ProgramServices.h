#pragma once

#include "app/AdapterRefresher.h"
#include "app/HubServices.h"
#include "app/XmppSignIn.h"
#include "discovery/CDiscoWnd.h"
#include "http/CHttpServerWnd.h"
#include "platform/SleepInhibitor.h"
#include "reach/CUPnPGateway.h"

class AdapterTable;
class Clock;

// The services of a server run, in the order they depend on each other: LAN discovery, the port
// mapping, internet discovery that follows it, and the HTTP server. At the end internet discovery
// and the port mapping stop first, then everything goes in the reverse order.
class ProgramServices : public HubServices {
public:
    // `accessLog`: none without --access-log. `clock` times every wait of the services.
    ProgramServices(ServerHub& hub, Clock& clock, AdapterTable& adapters, AccessLogFile* accessLog,
                    const HttpServerOptions& httpOptions);
    ~ProgramServices() override;

    IHttpServer& Http() override { return http_; }
    IDiscoveryResponder& Discovery() override { return discovery_; }
    IUPnPGateway* UPnP() override { return &upnp_; }
    XmppSignIn* Xmpp() override { return &xmpp_; }
    void RefreshAdapters() override { refresher_.Request(); }
    QStringList LanAddresses() override;
    AccessLogFile* AccessLog() override { return accessLog_; }

private:
    AdapterTable& adapters_;
    AccessLogFile* const accessLog_;
    CDiscoWnd discovery_;
    AdapterRefresher refresher_;  // the table is refreshed off the main thread
    CUPnPGateway upnp_;
    XmppSignIn xmpp_;
    SleepInhibitor keepAwake_;
    CHttpServerWnd http_;
};

// The services of a run that only stores the configuration: none of them ever starts.
class ConfigureOnlyServices : public HubServices {
public:
    IHttpServer& Http() override;
    IDiscoveryResponder& Discovery() override;
};
