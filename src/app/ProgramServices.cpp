#include "app/ProgramServices.h"

#include "app/ServerHub.h"
#include "discovery/AdapterTable.h"
#include "platform/DefaultRoute.h"
#include "platform/UserInfo.h"

namespace {

// Internet discovery follows the port mapping: its state, addresses and start come from the controller.
XmppSignInDependencies InternetDiscoveryDependencies(ServerHub& hub, CUPnPGateway& upnp,
                                                     AdapterTable& adapters, Clock& clock) {
    return XmppSignInDependencies{
        clock,
        hub,
        [&upnp] { return upnp.State(); },
        [&upnp] { return upnp.IsRunning(); },
        [&upnp] { return upnp.WanAddress(); },
        [&upnp] { upnp.CheckWanStatusNow(); },
        [&upnp] { return upnp.GatewayAddress(); },
        [&adapters](const std::string& wan) { return adapters.ChooseReportedAdapter(wan); },
        [] { return HasDefaultIpv4Route(); },
        [] { return ComputerName(); },
    };
}

}  // namespace

ProgramServices::ProgramServices(ServerHub& hub, Clock& clock, AdapterTable& adapters,
                                 AccessLogFile* accessLog, const HttpServerOptions& httpOptions)
    : adapters_(adapters),
      accessLog_(accessLog),
      discovery_(adapters, clock),
      refresher_(adapters),
      upnp_(hub.UPnPWorkerReports(), ComputerName(), clock),
      xmpp_(InternetDiscoveryDependencies(hub, upnp_, adapters, clock)),
      http_(hub.Current(), hub, clock, &keepAwake_, httpOptions) {
    discovery_.SetBindFailedHandler([&hub](int error) { hub.PostDiscoveryPortFailed(error); });
}

ProgramServices::~ProgramServices() {
    xmpp_.StopXmppWorker();
    upnp_.StopUPnPGateway();
}

// The addresses phones on the local network can reach this computer at.
QStringList ProgramServices::LanAddresses() {
    QStringList addresses;
    for (const AdapterEntry& entry : adapters_.Entries()) {
        const QString address = QString::fromStdString(entry.address);
        if (address == QLatin1String("0.0.0.0") || address.startsWith(QLatin1String("127.")) ||
            addresses.contains(address))
            continue;
        addresses << address;
    }
    return addresses;
}

namespace {

struct StoppedHttpServer : IHttpServer {
    bool StartServer(uint16_t&, const QString&) override { return false; }
    void StopServer() override {}
    bool IsListening() const override { return false; }
    bool HasActiveClients() const override { return false; }
};

struct StoppedDiscovery : IDiscoveryResponder {
    bool DiscoServerWnd(const QString&, uint16_t) override { return false; }
    void DiscoStop() override {}
};

}  // namespace

IHttpServer& ConfigureOnlyServices::Http() {
    static StoppedHttpServer http;
    return http;
}

IDiscoveryResponder& ConfigureOnlyServices::Discovery() {
    static StoppedDiscovery discovery;
    return discovery;
}
