#pragma once

#include <libgupnp/gupnp.h>
#include <libsoup/soup.h>

#include <QString>
#include <functional>
#include <memory>

// The events of one router service, subscribed to and heard by the program itself on the web server of
// the service's GUPnP context. GUPnP's own subscription drops an event that arrives before the answer to
// its SUBSCRIBE has been handled, and then, seeing a gap in the sequence numbers, subscribes again and
// drops the next one too: a router's state change right after a subscription went unheard until the next
// poll. Here an event that comes first is held until the answer names its subscription, and every event
// is taken as it comes, since each carries the variables' whole new values.
//
// The subscription is renewed at half its time-out and made afresh when a renewal is refused; it is
// cancelled when the object goes. Lives on the thread whose default main context the GUPnP context
// uses; callbacks come from that context.
class EventSubscription {
public:
    using VariableChanged = std::function<void(const QString& variable, const QString& value)>;

    // How long a fresh subscription is asked for, and the wait after one the router refused.
    static constexpr int kTimeoutSeconds = 1800;
    static constexpr int kRetrySeconds = 60;

    // Subscribes at `eventUrl`, the service's event subscription URL.
    EventSubscription(GUPnPContext* context, const QString& eventUrl, VariableChanged changed);
    ~EventSubscription();
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

    // The router's name for the subscription; empty until it answered.
    QString Sid() const;
    // Cancels sent from this thread whose answer has not come yet: a worker that ends waits for them a
    // moment, so that the router forgets its subscribers instead of sending to them until they expire.
    static int CancelsInFlight();

    // What the router's answers and events reach; an answer that comes after the object is gone finds none.
    struct State;

private:
    std::shared_ptr<State> state_;
};
