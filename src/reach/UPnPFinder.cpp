#include "reach/UPnPFinder.h"

#include "reach/IUPnPService.h"

UPnPFinder::UPnPFinder(IUPnPFinderOwner& owner, FinderMaker makeFinder, LocalRoute localRoute,
                       QString computerName, uint16_t httpPort, const Clock& clock)
    : activity_(clock),
      monitor_(owner, activity_, duty_, [this] { MapPortOnServices(); }),
      search_(owner, std::move(makeFinder), activity_, duty_,
              {.servicesFound = [this] { MapPortOnServices(); },
               .gatewayLost =
                   [this] {
                       monitor_.Reset();
                       mapping_.DropIpConnectionService();
                   }}),
      mapping_(owner, activity_, monitor_, monitor_.WanShared(), search_.GatewayText(), std::move(localRoute),
               std::move(computerName), httpPort, [this] { search_.MappingMade(); }) {}

void UPnPFinder::PostRun() {
    search_.StopAsyncFind();
    if (search_.Ready()) {
        const auto services = search_.Services();
        for (const auto& service : services) mapping_.DeleteExistingPortMappings(*service);
    }
    Release();
}

void UPnPFinder::Reset() {
    search_.StopAsyncFind();
    Release();
    monitor_.Reset();
    mapping_.Reset();
    search_.Reset();
}

void UPnPFinder::Release() {
    duty_.Clear();
    search_.DropDevices();
    mapping_.DropIpConnectionService();
    search_.CloseFinder();
}
