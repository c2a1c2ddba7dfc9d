#pragma once

#include <QString>
#include <cstdint>

#include "common/Clock.h"
#include "reach/ActionResult.h"

class IUPnPService;

// When the router was last heard from or asked. A search lives while its devices are worked on: it
// times out only after a quiet spell.
class RouterActivity {
public:
    explicit RouterActivity(const Clock& clock) : clock_(clock) {}

    void Mark() { last_ = clock_.Ticks(); }
    bool QuietLongerThan(uint32_t ms) const { return TicksSince(last_, clock_.Ticks()) > ms; }
    // A router action through the action argument string; it counts as activity.
    ActionResult Invoke(IUPnPService& service, const QString& action, const QString& input, QString& output);

private:
    const Clock& clock_;
    uint32_t last_ = 0;
};
