#pragma once

#include <libgupnp/gupnp.h>

#include <atomic>
#include <vector>

#include "reach/GObjectRef.h"
#include "reach/IUPnPService.h"

// A router service reached through GUPnP. Argument types come from the service description, which
// is read once, at the first action. Actions wait on the worker's main context, at most kActionLimitMs.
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
    static void OnNotify(GUPnPServiceProxy* proxy, const char* variable, GValue* value, gpointer self);

    GObjectRef<GUPnPServiceProxy> proxy_;
    GObjectRef<GUPnPServiceIntrospection> introspection_;
    const std::atomic<bool>* keepGoing_;
    IUPnPServiceCallback* callback_ = nullptr;
};
