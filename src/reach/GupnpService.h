#pragma once

#include <libgupnp/gupnp.h>

#include <atomic>
#include <memory>
#include <vector>

#include "reach/EventSubscription.h"
#include "reach/GObjectRef.h"
#include "reach/IUPnPService.h"

// A router service reached through GUPnP. Argument types come from the service description, which
// is read once, at the first action. Actions wait on the worker's main context, at most kActionLimitMs.
// Its events are subscribed to by the program itself (see EventSubscription), not through the proxy.
class GupnpService : public IUPnPService {
public:
    static constexpr int kActionLimitMs = 10000;

    // `keepGoing` (may be null) ends a wait early when the worker is asked to stop.
    GupnpService(GUPnPServiceProxy* proxy, const std::atomic<bool>* keepGoing);
    ~GupnpService() override;
    GupnpService(const GupnpService&) = delete;
    GupnpService& operator=(const GupnpService&) = delete;

    bool Id(QString& id) const override;
    ActionResult Invoke(const QString& action, const std::vector<ActionValue>& in,
                        std::vector<ActionValue>& out) override;
    bool AddCallback(IUPnPServiceCallback* callback) override;

private:
    bool Introspect();

    GObjectRef<GUPnPServiceProxy> proxy_;
    GObjectRef<GUPnPServiceIntrospection> introspection_;
    const std::atomic<bool>* keepGoing_;
    IUPnPServiceCallback* callback_ = nullptr;
    std::unique_ptr<EventSubscription> events_;  // once a callback is registered
};
