// Following the router once mapped: the 90 s status poll and the external-address events.
#include <arpa/inet.h>

#include "common/DebugLog.h"
#include "reach/ActionArgString.h"
#include "reach/IUPnPFinderOwner.h"
#include "reach/IUPnPService.h"
#include "reach/UPnPFinder.h"

// Asks each connection service for its status and address. Only state 2 is polled, so a setup
// attempt or a lost gateway causes no router calls here.
void UPnPFinder::GetWanStatus() {
    if (owner_.MappingState() != 2) return;
    const auto services = services_;
    for (const auto& service : services) {
        QString id;
        if (!service->Id(id)) continue;
        // Other services of the device, such as the link ones, are skipped before any action is
        // sent to them.
        if (!id.contains(QLatin1String("urn:upnp-org:serviceId:WANPPPConn")) &&
            !id.contains(QLatin1String("urn:upnp-org:serviceId:WANIPConn")))
            continue;
        QString status;
        // An unanswered query is not taken as a lost connection; only an explicit "Disconnected"
        // is reported.
        if (ActionFailed(Invoke(*service, QStringLiteral("GetStatusInfo"), QString(), status)) ||
            status.isEmpty())
            continue;
        if (HasActionStatus(status, QStringLiteral("Connected"))) {
            QString output;
            const ActionResult result =
                Invoke(*service, QStringLiteral("GetExternalIPAddress"), QString(), output);
            const QString address = ActionSingleValue(output);
            if (ActionFailed(result) || address.isEmpty()) {
                if (DebugOn(kDebugEvents))
                    DebugPrint("GetWanStatus - GetExternalIPAddress failed 0x%x\n", uint32_t(result));
            } else if (address != WanAddress()) {
                if (DebugOn(kDebugEvents))
                    DebugPrint("GetWanStatus - new external ip: %s -> %s\n", qUtf8Printable(WanAddress()),
                               qUtf8Printable(address));
                // Storing the address first keeps the next poll from posting the same change
                // again.
                SetWanAddress(address);
                owner_.PostNotify(UPNP_EXTERNAL_IP, ::inet_addr(address.toLatin1().constData()));
            }
        } else if (HasActionStatus(status, QStringLiteral("Disconnected"))) {
            if (DebugOn(kDebugEvents)) DebugPrint("GetWanStatus - GetStatusInfo: disconnected.\n");
            // The mapping state is left as it is; what follows from the loss is up to the owner.
            owner_.PostNotify(UPNP_GATEWAY_LOST, 0);
        }
    }
}

// Unlike the device events, this is handled at once and not queued. Variable names are compared
// without regard to case, and variables other than these two are ignored.
void UPnPFinder::StateVariableChanged(IUPnPService& service, const QString& variable, const QString& value) {
    QString id;
    if (!service.Id(id)) return;
    if (variable.compare(QLatin1String("ExternalIPAddress"), Qt::CaseInsensitive) == 0) {
        OnExternalIPChanged(value);
    } else if (variable.compare(QLatin1String("ConnectionStatus"), Qt::CaseInsensitive) == 0 &&
               value.compare(QLatin1String("Disconnected"), Qt::CaseInsensitive) == 0) {
        // The router says at once what the next status poll would find.
        if (DebugOn(kDebugEvents)) DebugPrint("ConnectionStatus event: disconnected.\n");
        // The same condition as in GetWanStatus: a disconnection seen during a setup attempt is
        // not a lost gateway, since nothing was mapped yet.
        if (owner_.MappingState() == 2) owner_.PostNotify(UPNP_GATEWAY_LOST, 0);
    }
}

void UPnPFinder::OnExternalIPChanged(const QString& address) {
    // Before any address is known the mapping's own query sets it. An address is new when it differs as a
    // whole: 10.0.0.12 is not 10.0.0.1 (a substring test would keep the old one).
    if (WanAddress().isEmpty() || address == WanAddress()) return;
    if (DebugOn(kDebugEvents))
        DebugPrint("new ip: %s -> %s\n", qUtf8Printable(WanAddress()), qUtf8Printable(address));
    // Stored before it is reported, so a repeated event with the same address stops at the
    // comparison above.
    SetWanAddress(address);
    owner_.ReportExternalIP(::inet_addr(address.toLatin1().constData()));
}
