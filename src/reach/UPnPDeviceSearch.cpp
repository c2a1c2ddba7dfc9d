#include "reach/UPnPDeviceSearch.h"

#include "common/DebugLog.h"
#include "common/LogText.h"
#include "reach/DutyQueue.h"
#include "reach/IUPnPDevice.h"
#include "reach/IUPnPFinderOwner.h"
#include "reach/IUPnPService.h"
#include "reach/RouterActivity.h"

UPnPDeviceSearch::UPnPDeviceSearch(IUPnPFinderOwner& owner, FinderMaker makeFinder, RouterActivity& activity,
                                   DutyQueue& duty, Listener listener)
    : owner_(owner),
      makeFinder_(std::move(makeFinder)),
      activity_(activity),
      duty_(duty),
      listener_(std::move(listener)) {}

UPnPDeviceSearch::~UPnPDeviceSearch() = default;

bool UPnPDeviceSearch::InitFinder() {
    if (comReady_) return true;
    finder_ = makeFinder_ ? makeFinder_() : nullptr;
    if (!finder_ && DebugOn(kDebugTraces)) DebugPrint("UPnP discovery is not supported or not installed.\n");
    comReady_ = finder_ != nullptr;
    return comReady_;
}

void UPnPDeviceSearch::StartAsyncFind(const QString& deviceType) {
    if (!finder_) {
        if (DebugOn(kDebugTraces)) DebugPrint("UPnP is not available.\n");
        return;
    }
    if (DebugOn(kDebugEvents)) DebugPrint("StartAsyncFind: %s\n", qUtf8Printable(deviceType));
    const int search = finder_->CreateAsyncFind(deviceType, this);
    if (search <= 0) {
        if (DebugOn(kDebugTraces)) DebugPrint("UPnP is not available.\n");
        return;
    }
    search_ = search;
    searching_ = true;
    activity_.Mark();
    if (!finder_->StartAsyncFind(search_)) {
        finder_->CancelAsyncFind(search_);
        searching_ = false;
    }
}

bool UPnPDeviceSearch::IsAsyncFindRunning() {
    if (!finder_ || !searching_) return searching_;
    if (activity_.QuietLongerThan(kSearchTimeoutMs)) {
        finder_->CancelAsyncFind(search_);
        searching_ = false;
    }
    return searching_;
}

void UPnPDeviceSearch::StopAsyncFind() {
    if (comReady_ && IsAsyncFindRunning()) finder_->CancelAsyncFind(search_);
    if (secondSearch_) searching_ = false;
}

void UPnPDeviceSearch::StartSetupSearch() {
    StopAsyncFind();
    secondSearch_ = false;
    StartAsyncFind(QString::fromLatin1(kFirstSearchType));
}

void UPnPDeviceSearch::DropDevices() {
    devices_.clear();
    services_.clear();
}

void UPnPDeviceSearch::CloseFinder() {
    if (finder_ && search_ > 0) finder_->CancelAsyncFind(search_);
    finder_.reset();
    comReady_ = false;
}

void UPnPDeviceSearch::Reset() {
    searching_ = false;
    secondSearch_ = false;
    gatewayAddress_.Set(QString());
}

void UPnPDeviceSearch::DeviceAdded(int search, const std::shared_ptr<IUPnPDevice>& device) {
    duty_.Post([this, search, device] { OnDeviceAdded(search, device); });
}

void UPnPDeviceSearch::DeviceRemoved(int search, const QString& udn) {
    duty_.Post([this, search, udn] { OnDeviceRemoved(search, udn); });
}

void UPnPDeviceSearch::SearchComplete(int search) {
    duty_.Post([this, search] {
        if (search == search_) OnSearchCompleteEvent();
    });
}

void UPnPDeviceSearch::OnDeviceAdded(int search, const std::shared_ptr<IUPnPDevice>& device) {
    QString udn;
    QString name;
    device->UniqueDeviceName(udn);
    device->FriendlyName(name);
    if (DebugOn(kDebugEvents))
        DebugPrint("Device Added: udn: %s, name: %s\n", qUtf8Printable(udn), qUtf8Printable(name));
    if (search != search_) return;
    if (!AddDevice(device, true, 0) || searching_) return;
    // Announced after the search ended: map at once.
    ProcessDevice(*device);
    listener_.servicesFound();
}

void UPnPDeviceSearch::OnDeviceRemoved(int search, const QString& udn) {
    if (DebugOn(kDebugEvents)) DebugPrint("Device Removed: udn: (%s)\n", qUtf8Printable(udn));
    if (search == search_) RemoveDevice(udn);
}

void UPnPDeviceSearch::OnSearchCompleteEvent() {
    const bool found = OnSearchComplete();
    StopAsyncFind();
    if (!found && !secondSearch_ && InitFinder()) {
        StopAsyncFind();
        secondSearch_ = true;
        StartAsyncFind(QString::fromLatin1(kSecondSearchType));
    }
}

bool UPnPDeviceSearch::OnSearchComplete() {
    if (DebugOn(kDebugTraces)) DebugPrint("UPnPFinder::OnSearchComplete.\n");
    if (devices_.empty()) {
        if (secondSearch_) {
            owner_.MappingFailed();
            if (DebugOn(kDebugTraces)) DebugPrint("Found no UPnP gateway devices\n");
        } else if (DebugOn(kDebugTraces)) {
            DebugPrint("Found no UPnP gateway devices - will retry with different parameters...\n");
        }
        return false;
    }
    const auto devices = devices_;
    for (const DeviceRecord& record : devices) {
        ProcessDevice(*record.device);
        listener_.servicesFound();
    }
    return true;
}

bool UPnPDeviceSearch::AddDevice(const std::shared_ptr<IUPnPDevice>& device, bool withChildren, int level) {
    if (level < 0 || level > kMaxChildLevel) return false;
    activity_.Mark();
    QString name;
    QString udn;
    if (!device->FriendlyName(name)) {
        if (DebugOn(kDebugErrors)) DebugPrint("UPnP device get_FriendlyName error - %d\n", -1);
        return false;
    }
    if (!device->UniqueDeviceName(udn)) {
        if (DebugOn(kDebugErrors)) DebugPrint("UPnP device get_UniqueDeviceName error - %d\n", -1);
        return false;
    }
    if (DebugOn(kDebugEvents)) DebugPrint("AddDevice: %s%s\n", qUtf8Printable(name), qUtf8Printable(udn));
    QString url;
    const bool located = device->DocumentUrl(url);
    QString host = url;
    host.remove(QStringLiteral("http://"));
    host = host.section(QLatin1Char('/'), 0, 0).section(QLatin1Char(':'), 0, 0);
    // Any device on the LAN may answer a search; only the router that is this computer's gateway may
    // map its port and name its external address.
    if (gatewayCheck_ && !(located && gatewayCheck_(host))) {
        if (DebugOn(kDebugEvents))
            DebugPrint("UPnPFinder: device %s at %s is not the default gateway, ignored\n",
                       qUtf8Printable(EscapeControls(udn)), qUtf8Printable(EscapeControls(host)));
        return false;
    }
    if (located) {
        gatewayAddress_.Set(host);
        if (DebugOn(kDebugTraces)) DebugPrint("UPnPFinder: gateway ip %s\n", qUtf8Printable(host));
    }
    bool known = false;
    for (const DeviceRecord& record : devices_) known = known || record.udn == udn;
    if (!known) {
        devices_.push_back({device, udn});
        if (DebugOn(kDebugEvents))
            DebugPrint("Found UPnP device: %s (ChildLevel: %i, UID: %s)\n", qUtf8Printable(name), level,
                       qUtf8Printable(udn));
    }
    if (!withChildren) return true;
    std::vector<std::shared_ptr<IUPnPDevice>> children;
    if (!device->Children(children)) {
        if (DebugOn(kDebugErrors)) DebugPrint("UPnP device get__NewEnum error - %d\n", -1);
        return true;
    }
    for (const auto& child : children) {
        QString childName;
        QString childUdn;
        if (child->FriendlyName(childName) && child->UniqueDeviceName(childUdn))
            AddDevice(child, withChildren, level + 1);
    }
    return true;
}

void UPnPDeviceSearch::RemoveDevice(const QString& udn) {
    if (DebugOn(kDebugTraces)) DebugPrint("UPnP Finder asked to remove %s\n", qUtf8Printable(udn));
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->udn != udn) continue;
        devices_.erase(it);
        services_.clear();
        listener_.gatewayLost();
        owner_.SetMappingState(UPnPMappingState::Failed);
        owner_.GatewayLost();
        if (DebugOn(kDebugTraces)) DebugPrint("UPnP device removed %s\n", qUtf8Printable(udn));
        return;
    }
}

void UPnPDeviceSearch::ProcessDevice(IUPnPDevice& device) {
    services_.clear();
    std::vector<std::shared_ptr<IUPnPService>> services;
    if (!device.Services(services)) {
        if (DebugOn(kDebugErrors)) DebugPrint("UPnP error - %d\n", -1);
        return;
    }
    if (services.empty()) {
        if (DebugOn(kDebugErrors)) DebugPrint("No services for the current UPnP device.\n");
        return;
    }
    for (const auto& service : services) {
        QString id;
        if (!service->Id(id)) {
            if (DebugOn(kDebugTraces)) DebugPrint("UPnP Service id - %d\n", -1);
            return;
        }
        if (DebugOn(kDebugEvents)) DebugPrint("UPnP found service %s\n", qUtf8Printable(id));
        services_.push_back(service);
    }
}
