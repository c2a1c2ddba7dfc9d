#include "reach/UPnPPortMapping.h"

#include <arpa/inet.h>

#include <QStringList>

#include "common/DebugLog.h"
#include "common/Ipv4Text.h"
#include "reach/ActionArgString.h"
#include "reach/FindNoCase.h"
#include "reach/IUPnPFinderOwner.h"
#include "reach/IUPnPService.h"
#include "reach/IUPnPServiceCallback.h"
#include "reach/RouterActivity.h"
#include "reach/SharedText.h"

namespace {

const QString kEthLink = QStringLiteral("urn:upnp-org:serviceId:WANEthLinkC");
const QString kDslLink = QStringLiteral("urn:upnp-org:serviceId:WANDSLLinkC");
const QString kPppConnection = QStringLiteral("urn:upnp-org:serviceId:WANPPPConn");
const QString kIpConnection = QStringLiteral("urn:upnp-org:serviceId:WANIPConn");

uint32_t Ipv4Of(const QString& dotted) {
    return ::inet_addr(dotted.toLatin1().constData());
}

}  // namespace

UPnPPortMapping::UPnPPortMapping(IUPnPFinderOwner& owner, RouterActivity& activity,
                                 IUPnPServiceCallback& events, SharedAddress& wanAddress,
                                 const SharedText& gateway, LocalRoute localRoute, QString computerName,
                                 uint16_t httpPort, std::function<void()> mapped)
    : owner_(owner),
      activity_(activity),
      events_(events),
      wanAddress_(wanAddress),
      gateway_(gateway),
      localRoute_(std::move(localRoute)),
      computerName_(computerName.left(kMaxComputerName)),
      httpPort_(httpPort),
      mapped_(std::move(mapped)) {}

void UPnPPortMapping::MapPortOnServices(std::vector<std::shared_ptr<IUPnPService>> services) {
    for (const auto& service : services) MapPort(service);
    if (adslDevice_ && disconnectedSeen_ && ipConnectionService_) {
        if (DebugOn(kDebugTraces))
            DebugPrint(
                "Configuration failed or it wasn't an ADSL device. Retrying with WANIPConn setup...\n");
        MapPort(ipConnectionService_);
    }
}

void UPnPPortMapping::MapPort(const std::shared_ptr<IUPnPService>& service) {
    QString id;
    if (!service->Id(id)) {
        if (DebugOn(kDebugErrors)) DebugPrint("MapPort error - %d\n", -1);
        return;
    }
    if (!adslDevice_) adslDevice_ = id.contains(kEthLink) || id.contains(kDslLink);
    const bool ppp = id.contains(kPppConnection);
    const bool ip = id.contains(kIpConnection);
    if (ip) ipConnectionService_ = service;
    if (!ppp && !ip) return;

    QString status;
    activity_.Invoke(*service, QStringLiteral("GetStatusInfo"), QString(), status);
    if (status.isEmpty()) {
        if (DebugOn(kDebugEvents)) DebugPrint("Got status info empty from the %s\n", qUtf8Printable(id));
        return;
    }
    if (DebugOn(kDebugEvents))
        DebugPrint("Got status info from the %s: %s\n", qUtf8Printable(id), qUtf8Printable(status));
    if (HasActionStatus(status, QStringLiteral("Connected"))) {
        if (service->AddCallback(&events_)) {
            if (DebugOn(kDebugTraces)) DebugPrint("Callback added for the service %s\n", qUtf8Printable(id));
        } else if (DebugOn(kDebugErrors)) {
            DebugPrint("Service AddCallback fail %d\n", -1);
        }
        localAddress_ = GetExternalIPAddress(*service);
        if (!localAddress_.isEmpty()) {
            DeleteExistingPortMappings(*service);
            AddPortMapping(*service);
        }
    } else if (HasActionStatus(status, QStringLiteral("Disconnected")) && adslDevice_) {
        if (DebugOn(kDebugTraces))
            DebugPrint(ppp ? "Disconnected PPP service in ADSL device...\n"
                           : "Disconnected IP service in ADSL device...\n");
        disconnectedSeen_ = true;
    }
}

QString UPnPPortMapping::GetExternalIPAddress(IUPnPService& service) {
    QString output;
    const ActionResult result =
        activity_.Invoke(service, QStringLiteral("GetExternalIPAddress"), QString(), output);
    const QString value = ActionSingleValue(output);
    // Only a dotted IPv4 address is an external address; any other answer leaves the known one alone.
    const std::optional<Ipv4Address> external = Ipv4Address::Parse(value.toStdString());
    if (ActionFailed(result) || !external) {
        if (DebugOn(kDebugErrors)) DebugPrint("UPnPFinder:GetExternalIPAddress fail %d\n", result);
        return {};
    }
    wanAddress_.Set(external);
    const QString gateway = gateway_.Get();
    if (Ipv4Of(gateway) == INADDR_NONE) return {};
    const QString local = localRoute_ ? localRoute_(gateway) : QString();
    if (local.isEmpty() || local == QLatin1String("127.0.0.1")) return {};
    owner_.ReportExternalIP(*external);
    if (DebugOn(kDebugTraces))
        DebugPrint("UPnP route: %s->%s\n", qUtf8Printable(local), qUtf8Printable(value));
    return local;
}

void UPnPPortMapping::DeleteExistingPortMappings(IUPnPService& service) {
    if (localAddress_.isEmpty()) return;
    const QString ours = QStringLiteral("|VT_BSTR=") + Description() + QLatin1Char('|');
    uint16_t index = 0;
    // Every query counts, deleting or not: a router that keeps answering the same entry after its
    // deletion would otherwise hold the worker for ever.
    for (int pass = 0;; ++pass) {
        if (DebugOn(kDebugTraces)) DebugPrint("DeleteExistingPortMappings: %d\n", index);
        ActionResult step = kActionFail;
        QString entry;
        const ActionResult got = activity_.Invoke(service, QStringLiteral("GetGenericPortMappingEntry"),
                                                  QStringLiteral("|VT_UI2=%1|").arg(index), entry);
        if (ActionFailed(got) || entry.isEmpty()) return;
        if (FindNoCase(entry, ours) >= 0) {
            const QStringList pieces = entry.split(QLatin1Char('|'), Qt::SkipEmptyParts);
            if (pieces.size() != 8) return;
            if (!pieces[0].contains(QLatin1String("VT_BSTR"), Qt::CaseInsensitive) ||
                !pieces[1].contains(QLatin1String("VT_UI2"), Qt::CaseInsensitive) ||
                !pieces[2].contains(QLatin1String("VT_BSTR"), Qt::CaseInsensitive))
                return;
            QString ignored;
            step = activity_.Invoke(service, QStringLiteral("DeletePortMapping"),
                                    QLatin1Char('|') + pieces[0] + QLatin1Char('|') + pieces[1] +
                                        QLatin1Char('|') + pieces[2] + QLatin1Char('|'),
                                    ignored);
            if (ActionFailed(step)) {
                if (DebugOn(kDebugErrors)) DebugPrint("UPnP: DeletePortMapping error - %x\n", uint32_t(step));
            } else if (DebugOn(kDebugTraces)) {
                DebugPrint("Old port mapping deleted: %s\n",
                           qUtf8Printable(pieces[1] + QLatin1Char('|') + pieces[2]));
            }
        }
        // After a deletion the router's later entries move down by one, so the index stays.
        if (ActionFailed(step)) ++index;
        if (index > kMaxMappingIndex || pass >= kMaxMappingIndex) {
            if (DebugOn(kDebugTraces))
                DebugPrint("GetGenericPortMappingEntry maximal count exceeded, quiting.\n");
            return;
        }
    }
}

void UPnPPortMapping::AddPortMapping(IUPnPService& service) {
    if (localAddress_.isEmpty()) return;
    const QString port = QString::number(httpPort_);
    const QString input = QStringLiteral(
                              "|VT_BSTR=|VT_UI2=%1|VT_BSTR=%2|VT_UI2=%3|VT_BSTR=%4|VT_BOOL=True|"
                              "VT_BSTR=%5|VT_UI4=0|")
                              .arg(port, QStringLiteral("TCP"), port, localAddress_, Description());
    QString output;
    const ActionResult result = activity_.Invoke(service, QStringLiteral("AddPortMapping"), input, output);
    if (ActionFailed(result)) {
        if (DebugOn(kDebugErrors)) DebugPrint("UPnP: AddPortMapping error -%x\n", uint32_t(result));
        return;
    }
    mapped_();
    owner_.MappingSucceeded();
}
