/*
 * Keeps one event subscription alive at a router and passes the variables in its events to a
 * callback. Subscribe sends either a fresh request or a renewal, depending on whether an SID is
 * held; OnAnswer and Answered take the reply and set a timer that leads back to Subscribe. Events
 * arrive separately through OnEvent on the context's web server. Timers and replies hold the
 * shared State weakly, so they do nothing once the subscription is gone. The thread that creates
 * the object must iterate its thread-default main context.
 */
#include "reach/EventSubscription.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/DebugLog.h"
#include "reach/EventProperties.h"
#include "reach/GObjectRef.h"

namespace {

// A larger event is no router's: it is answered and not read.
constexpr gsize kMaxEventBytes = 64 * 1024;
// Events that came before the router's answer named its subscription; more are refused.
constexpr size_t kMaxHeldEvents = 16;

// The renewal's delay for the time-out the router granted ("Second-1800"), at half of it; none for
// "Second-infinite".
std::optional<unsigned> RenewalSeconds(const char* timeout) {
    if (!timeout || g_ascii_strncasecmp(timeout, "Second-", 7) != 0)
        return EventSubscription::kTimeoutSeconds / 2;
    if (g_ascii_strcasecmp(timeout + 7, "infinite") == 0) return std::nullopt;
    // Text that is no number reads as 0 and is handled like "Second-0": half of the time-out that
    // was asked for.
    const guint64 seconds = g_ascii_strtoull(timeout + 7, nullptr, 10);
    if (seconds == 0) return EventSubscription::kTimeoutSeconds / 2;
    // "Second-1800" renews after 900 s. "Second-1" would halve to 0 and is raised to 1, and
    // anything above a day is capped, giving 43200.
    return static_cast<unsigned>(std::max<guint64>(1, std::min<guint64>(seconds, 86400) / 2));
}

}  // namespace

struct EventSubscription::State {
    struct HeldEvent {
        std::string sid;
        QByteArray body;
    };

    GObjectRef<GUPnPContext> context;
    std::string eventUrl;
    std::string path;  // on the context's web server, one of its own for each subscription
    std::string callbackUrl;
    VariableChanged changed;
    // Empty while no subscription is held; this alone decides whether Subscribe asks afresh or
    // renews.
    std::string sid;
    GCancellable* pending = nullptr;  // the SUBSCRIBE waiting for its answer
    GSource* renewal = nullptr;
    std::vector<HeldEvent> held;

    void Deliver(const QByteArray& body) const {
        for (const auto& [variable, value] : ReadEventProperties(body)) changed(variable, value);
    }

    void CancelTimer() {
        if (!renewal) return;
        // Destroying the source also frees the weak pointer it carries; the unref then drops the
        // reference kept in `renewal`.
        g_source_destroy(renewal);
        g_source_unref(std::exchange(renewal, nullptr));
    }

    void CancelPending() {
        if (!pending) return;
        // OnAnswer still runs for the cancelled request and frees its Exchange.
        g_cancellable_cancel(pending);
        g_object_unref(std::exchange(pending, nullptr));
    }
};

namespace {

using State = EventSubscription::State;

// What an answer of the router's is delivered with: the subscription, if it still exists.
struct Exchange {
    std::weak_ptr<State> state;
    GObjectRef<SoupMessage> message;
};

void Subscribe(const std::shared_ptr<State>& state);

void RenewAfter(const std::shared_ptr<State>& state, unsigned seconds) {
    state->CancelTimer();
    state->renewal = g_timeout_source_new_seconds(seconds);
    // Weak, because a strong pointer would let a waiting timer keep the State alive after its
    // subscription is destroyed.
    auto* weak = new std::weak_ptr<State>(state);
    g_source_set_callback(
        state->renewal,
        [](gpointer data) -> gboolean {
            if (auto held = static_cast<std::weak_ptr<State>*>(data)->lock()) {
                // Cleared before subscribing again, so that `renewal` is free for the next timer;
                // the return value below removes this source from its context.
                g_source_unref(std::exchange(held->renewal, nullptr));
                Subscribe(held);
            }
            return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    g_source_attach(state->renewal, g_main_context_get_thread_default());
}

void Answered(const std::shared_ptr<State>& shared, SoupMessage* message) {
    State& state = *shared;
    // Must be read before the SID is cleared or set below, since both later branches depend on
    // what kind of request was answered.
    const bool renewing = !state.sid.empty();
    const guint status = soup_message_get_status(message);
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    const char* sid = soup_message_headers_get_one(headers, "SID");
    // A renewal has to come back with the same SID; another one counts as a refusal, as does a
    // missing one.
    if (status != SOUP_STATUS_OK || !sid || !*sid || (renewing && state.sid != sid)) {
        if (DebugOn(kDebugErrors))
            DebugPrint("EventSubscription: %s refused (%u) at %s\n", renewing ? "renewal" : "subscription",
                       status, state.eventUrl.c_str());
        // Without an SID the next Subscribe is a fresh request. If that is refused too, the timer
        // branch is taken, so refusals cannot follow each other without a pause.
        state.sid.clear();
        state.held.clear();
        // A refused renewal is made afresh at once; a refused fresh one is tried again later.
        if (renewing)
            Subscribe(shared);
        else
            RenewAfter(shared, EventSubscription::kRetrySeconds);
        return;
    }
    if (!renewing) {
        state.sid = sid;
        if (DebugOn(kDebugEvents)) DebugPrint("EventSubscription: subscribed as %s\n", sid);
        // Events that overtook the answer are delivered in order of arrival, now that their SID
        // can be compared; those with another SID are dropped.
        for (const auto& event : std::exchange(state.held, {}))
            if (event.sid == state.sid) state.Deliver(event.body);
    }
    // An infinite grant sets no timer, so no renewal follows.
    if (const auto seconds = RenewalSeconds(soup_message_headers_get_one(headers, "Timeout")))
        RenewAfter(shared, *seconds);
}

void OnAnswer(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes ownership first, so each return below frees the Exchange.
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    const std::shared_ptr<State> state = exchange->state.lock();
    // A cancelled request leaves before touching `pending`, which may already belong to the
    // request that replaced it.
    if (!state || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    g_clear_object(&state->pending);
    if (error) {
        if (DebugOn(kDebugErrors))
            DebugPrint("EventSubscription: no answer from %s: %s\n", state->eventUrl.c_str(), error->message);
        // After a transport failure it is unknown whether the router still holds the subscription,
        // so the retry starts afresh.
        state->sid.clear();
        state->held.clear();
        RenewAfter(state, EventSubscription::kRetrySeconds);
        return;
    }
    Answered(state, exchange->message.get());
}

void Subscribe(const std::shared_ptr<State>& state) {
    // At most one SUBSCRIBE is outstanding for a subscription.
    state->CancelPending();
    SoupMessage* message = soup_message_new("SUBSCRIBE", state->eventUrl.c_str());
    if (!message) {
        if (DebugOn(kDebugErrors)) DebugPrint("EventSubscription: bad URL %s\n", state->eventUrl.c_str());
        return;
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    // UPnP eventing tells the two requests apart by their headers: a fresh one carries Callback
    // and NT, a renewal the SID instead.
    if (state->sid.empty()) {
        soup_message_headers_append(headers, "Callback", ("<" + state->callbackUrl + ">").c_str());
        soup_message_headers_append(headers, "NT", "upnp:event");
    } else {
        soup_message_headers_append(headers, "SID", state->sid.c_str());
    }
    const std::string timeout = "Second-" + std::to_string(EventSubscription::kTimeoutSeconds);
    soup_message_headers_append(headers, "Timeout", timeout.c_str());
    state->pending = g_cancellable_new();
    auto* exchange = new Exchange{state, GObjectRef<SoupMessage>::Adopt(message)};
    soup_session_send_and_read_async(gupnp_context_get_session(state->context.get()), message,
                                     G_PRIORITY_DEFAULT, state->pending, OnAnswer, exchange);
}

// Counted per thread: the cancels must be sent, answered and counted on the same thread.
// CUPnPGateway's worker iterates its context until this reaches zero or its time limit passes.
thread_local int cancelsInFlight = 0;

// An UNSUBSCRIBE sent on the way out: nothing is done with its answer.
void Unsubscribe(GUPnPContext* context, const std::string& eventUrl, const std::string& sid) {
    SoupMessage* message = soup_message_new("UNSUBSCRIBE", eventUrl.c_str());
    if (!message) return;
    soup_message_headers_append(soup_message_get_request_headers(message), "SID", sid.c_str());
    ++cancelsInFlight;
    // No cancellable and no State are involved, so the request can outlive the subscription; the
    // message itself is the user data and is released in the callback.
    soup_session_send_and_read_async(
        gupnp_context_get_session(context), message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
            g_object_unref(data);
            --cancelsInFlight;
        },
        message);
}

void OnEvent(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    // A plain pointer suffices because the destructor removes this handler before it lets go of
    // the State.
    State& state = *static_cast<State*>(data);
    if (g_strcmp0(soup_server_message_get_method(message), "NOTIFY") != 0) {
        soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* sid = soup_message_headers_get_one(headers, "SID");
    if (g_strcmp0(soup_message_headers_get_one(headers, "NT"), "upnp:event") != 0 ||
        g_strcmp0(soup_message_headers_get_one(headers, "NTS"), "upnp:propchange") != 0 || !sid) {
        soup_server_message_set_status(message, SOUP_STATUS_PRECONDITION_FAILED, nullptr);
        return;
    }
    // True only for a fresh SUBSCRIBE under way. During a renewal the SID is still set, so events
    // are checked against it as usual.
    const bool awaitingAnswer = state.sid.empty() && state.pending;
    // While the SID is unknown only the number of held events is limited: the 17th is refused.
    // Otherwise the SID must match.
    if (awaitingAnswer ? state.held.size() >= kMaxHeldEvents : state.sid != sid) {
        if (DebugOn(kDebugEvents)) DebugPrint("EventSubscription: event for %s refused\n", sid);
        soup_server_message_set_status(message, SOUP_STATUS_PRECONDITION_FAILED, nullptr);
        return;
    }
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
    g_autoptr(GBytes) bytes = soup_message_body_flatten(soup_server_message_get_request_body(message));
    gsize size = 0;
    const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size > kMaxEventBytes) return;
    // A deep copy, since `bytes` is released on return while a held event waits for the router's
    // answer.
    QByteArray body(text, static_cast<qsizetype>(size));
    if (awaitingAnswer)
        state.held.push_back({sid, std::move(body)});
    else
        state.Deliver(body);
}

// The URL the router sends events to: this context's own address and web server.
std::string CallbackUrl(GUPnPContext* context, const std::string& path) {
    const char* host = gssdp_client_get_host_ip(GSSDP_CLIENT(context));
    return "http://" + std::string(host ? host : "") + ":" + std::to_string(gupnp_context_get_port(context)) +
           path;
}

std::string NewPath() {
    // Shared by the whole process, so a later subscription on the same context gets a new path and
    // does not receive events meant for an earlier one.
    static std::atomic<unsigned> next{0};
    return "/RouterEvents-" + std::to_string(++next);
}

}  // namespace

EventSubscription::EventSubscription(GUPnPContext* context, const QString& eventUrl, VariableChanged changed)
    : state_(std::make_shared<State>()) {
    state_->context = GObjectRef<GUPnPContext>::Share(context);
    state_->eventUrl = eventUrl.toStdString();
    state_->path = NewPath();
    state_->callbackUrl = CallbackUrl(context, state_->path);
    state_->changed = std::move(changed);
    // Registered before Subscribe, as the router may send its first event before its answer
    // arrives.
    gupnp_context_add_server_handler(context, FALSE, state_->path.c_str(), OnEvent, state_.get(), nullptr);
    Subscribe(state_);
}

EventSubscription::~EventSubscription() {
    State& state = *state_;
    // The handler goes first, so no further event reaches the State. Timer and pending request
    // follow, so nothing renews what is about to be cancelled.
    gupnp_context_remove_server_handler(state.context.get(), state.path.c_str());
    state.CancelTimer();
    state.CancelPending();
    // The SID stays set during a renewal, so one cut short here is still unsubscribed; a fresh
    // request without an answer has no SID to cancel.
    if (!state.sid.empty()) Unsubscribe(state.context.get(), state.eventUrl, state.sid);
}

QString EventSubscription::Sid() const {
    return QString::fromStdString(state_->sid);
}

int EventSubscription::CancelsInFlight() {
    return cancelsInFlight;
}
