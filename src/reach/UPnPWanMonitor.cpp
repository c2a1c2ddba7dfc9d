#include "reach/UPnPWanMonitor.h"

#include "common/DebugLog.h"
#include "reach/ActionArgString.h"
#include "reach/DutyQueue.h"
#include "reach/IUPnPFinderOwner.h"
#include "reach/IUPnPService.h"
#include "reach/RouterActivity.h"

namespace {

// A value the router gives as its external address counts only as a dotted IPv4 address; anything
// else (empty while its line is down, or text of a faulty device) is no address.
std::optional<Ipv4Address> ExternalAddressOf(const QString& text) {
    return Ipv4Address::Parse(text.toStdString());
}

}  // namespace

UPnPWanMonitor::UPnPWanMonitor(IUPnPFinderOwner& owner, RouterActivity& activity, DutyQueue& duty,
                               std::function<void()> mapAgain)
    : owner_(owner), activity_(activity), duty_(duty), mapAgain_(std::move(mapAgain)) {}

void UPnPWanMonitor::Reset() {
    wanLost_ = false;
    wanAddress_.Set(std::nullopt);
}

void UPnPWanMonitor::GetWanStatus(std::vector<std::shared_ptr<IUPnPService>> services, WanCheck check) {
    if (owner_.MappingState() != UPnPMappingState::Mapped) return;
    bool up = false;
    for (const auto& service : services) {
        QString id;
        if (!service->Id(id)) continue;
        if (!id.contains(QLatin1String("urn:upnp-org:serviceId:WANPPPConn")) &&
            !id.contains(QLatin1String("urn:upnp-org:serviceId:WANIPConn")))
            continue;
        QString status;
        if (ActionFailed(activity_.Invoke(*service, QStringLiteral("GetStatusInfo"), QString(), status)) ||
            status.isEmpty())
            continue;
        if (HasActionStatus(status, QStringLiteral("Connected"))) {
            up = true;
            QString output;
            const ActionResult result =
                activity_.Invoke(*service, QStringLiteral("GetExternalIPAddress"), QString(), output);
            const QString address = ActionSingleValue(output);
            const std::optional<Ipv4Address> external = ExternalAddressOf(address);
            if (ActionFailed(result) || !external) {
                if (DebugOn(kDebugEvents))
                    DebugPrint("GetWanStatus - GetExternalIPAddress failed 0x%x\n", uint32_t(result));
            } else if (external != WanAddress()) {
                if (DebugOn(kDebugEvents))
                    DebugPrint("GetWanStatus - new external ip: %s -> %s\n", TextOf(WanAddress()).c_str(),
                               qUtf8Printable(address));
                wanAddress_.Set(external);
                owner_.AnnounceExternalIP(*external);
            }
        } else if (check == WanCheck::kFull && HasActionStatus(status, QStringLiteral("Disconnected"))) {
            if (DebugOn(kDebugEvents)) DebugPrint("GetWanStatus - GetStatusInfo: disconnected.\n");
            wanLost_ = true;
            owner_.GatewayLost();
        }
    }
    if (up && wanLost_ && check == WanCheck::kFull) MapAgain();
}

void UPnPWanMonitor::StateVariableChanged(IUPnPService& service, const QString& variable,
                                          const QString& value) {
    QString id;
    if (!service.Id(id)) return;
    if (variable.compare(QLatin1String("ExternalIPAddress"), Qt::CaseInsensitive) == 0) {
        OnExternalIPChanged(value);
    } else if (variable.compare(QLatin1String("ConnectionStatus"), Qt::CaseInsensitive) == 0) {
        OnConnectionStatusEvent(value);
    }
}

void UPnPWanMonitor::OnConnectionStatusEvent(const QString& status) {
    if (status.compare(QLatin1String("Disconnected"), Qt::CaseInsensitive) == 0) {
        WanDown();
    } else if (status.compare(QLatin1String("Connected"), Qt::CaseInsensitive) == 0 && wanLost_) {
        WanUp();
    }
}

void UPnPWanMonitor::WanDown() {
    // The router says at once what the next status poll would find; said once per loss.
    if (owner_.MappingState() != UPnPMappingState::Mapped || wanLost_) return;
    if (DebugOn(kDebugEvents)) DebugPrint("ConnectionStatus event: disconnected.\n");
    wanLost_ = true;
    owner_.GatewayLost();
}

void UPnPWanMonitor::WanUp() {
    // Events arrive while the worker may be inside a router action: the mapping waits for its duty.
    wanLost_ = false;
    duty_.Post([this] { MapAgain(); });
}

void UPnPWanMonitor::MapAgain() {
    wanLost_ = false;
    if (owner_.MappingState() != UPnPMappingState::Mapped) return;
    if (DebugOn(kDebugEvents)) DebugPrint("UPnPFinder: the WAN connection is up again, mapping again\n");
    mapAgain_();
}

void UPnPWanMonitor::OnExternalIPChanged(const QString& address) {
    const std::optional<Ipv4Address> external = ExternalAddressOf(address);
    if (!external) return;
    // Before any address is known the mapping's own query sets it. An address is new when it differs as a
    // whole: 10.0.0.12 is not 10.0.0.1 (a substring test would keep the old one).
    const std::optional<Ipv4Address> known = WanAddress();
    if (!known || external == known) return;
    if (DebugOn(kDebugEvents))
        DebugPrint("new ip: %s -> %s\n", known->Text().c_str(), qUtf8Printable(address));
    wanAddress_.Set(external);
    owner_.ReportExternalIP(*external);
}
