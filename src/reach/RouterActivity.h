#pragma once

#include <QString>
#include <cstdint>

#include "platform/Ticks.h"
#include "reach/ActionResult.h"

class IUPnPService;

// When the router was last heard from or asked. A search lives while its devices are worked on: it
// times out only after a quiet spell.
class RouterActivity {
public:
    explicit RouterActivity(TickSource ticks) : ticks_(std::move(ticks)) {}

    void Mark() { last_ = ticks_(); }
    bool QuietLongerThan(uint32_t ms) const { return TicksSince(last_, ticks_()) > ms; }
    // A router action through the action argument string; it counts as activity.
    ActionResult Invoke(IUPnPService& service, const QString& action, const QString& input, QString& output);

private:
    TickSource ticks_;
    uint32_t last_ = 0;
};
