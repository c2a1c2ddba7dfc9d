#include "reach/GupnpService.h"

#include <memory>

#include "common/DebugLog.h"
#include "reach/EventSubscription.h"
#include "reach/GlibWait.h"
#include "reach/IUPnPServiceCallback.h"
#include "reach/OwnedGList.h"

namespace {

constexpr const char* kWatchedVariables[] = {"ExternalIPAddress", "ConnectionStatus"};

// Owns the values built for a call. Each GValue is allocated separately, so pointers from Add stay
// valid while the vector grows, and the destructor unsets them to release the strings they hold.
struct GValueList {
    std::vector<std::unique_ptr<GValue>> values;
    ~GValueList() {
        for (auto& value : values) g_value_unset(value.get());
    }
    GValue* Add(GType type) {
        values.push_back(std::make_unique<GValue>());
        *values.back() = G_VALUE_INIT;
        g_value_init(values.back().get(), type);
        return values.back().get();
    }
};

// The value of `in` in the variable's own type; false when it cannot be expressed in that type.
bool ToVariableType(const ActionValue& in, GType type, GValueList& store, GValue*& out) {
    GValue source = G_VALUE_INIT;
    switch (in.type) {
        case ActionValue::Bstr:
            g_value_init(&source, G_TYPE_STRING);
            g_value_set_string(&source, in.text.toUtf8().constData());
            break;
        case ActionValue::Ui2:
        case ActionValue::Ui4:
            g_value_init(&source, G_TYPE_UINT);
            g_value_set_uint(&source, in.number);
            break;
        case ActionValue::Bool:
            g_value_init(&source, G_TYPE_BOOLEAN);
            g_value_set_boolean(&source, in.flag);
            break;
    }
    out = store.Add(type);
    // The transform fails when GLib knows no conversion between the two types. The number 8080 for
    // a string variable becomes "8080", while text for an unsigned variable is refused.
    const bool converted = g_value_transform(&source, out);
    g_value_unset(&source);
    return converted;
}

// The typed form of an answer value, by the variable's declared type. Unsigned variables that the
// description limits to 16 bits are ui2, the others ui4.
bool FromVariable(const GUPnPServiceStateVariableInfo& variable, const GValue& value, ActionValue& out) {
    if (variable.type == G_TYPE_STRING) {
        out = ActionValue::String(QString::fromUtf8(g_value_get_string(&value)));
        return true;
    }
    if (variable.type == G_TYPE_BOOLEAN) {
        out = ActionValue::Boolean(g_value_get_boolean(&value));
        return true;
    }
    if (variable.type == G_TYPE_UINT) {
        // A maximum of 65535 makes the value ui2, 65536 makes it ui4; without an unsigned maximum
        // it is ui4 too.
        const bool sixteen =
            G_VALUE_HOLDS_UINT(&variable.maximum) && g_value_get_uint(&variable.maximum) <= 0xFFFF;
        out = sixteen ? ActionValue::Ui2Value(uint16_t(g_value_get_uint(&value)))
                      : ActionValue::Ui4Value(g_value_get_uint(&value));
        return true;
    }
    return false;
}

ActionResult ResultOf(const GError* error) {
    if (!error) return kActionOk;
    // Errors of the control domain carry the router's own code; the rest, such as cancellation or
    // a network failure, count as no answer.
    if (error->domain == GUPNP_CONTROL_ERROR) return RouterError(error->code);
    return kActionNoAnswer;
}

// The state variable behind an argument; null when the description does not declare it.
const GUPnPServiceStateVariableInfo* VariableOf(GUPnPServiceIntrospection* introspection,
                                                const GUPnPServiceActionArgInfo& argument) {
    return gupnp_service_introspection_get_state_variable(introspection, argument.related_state_variable);
}

// An action's in-arguments in the order of its description, each value in the type of its state
// variable, and the out-arguments the answer is read by.
struct ActionArguments {
    GValueList values;
    OwnedGList inNames;
    OwnedGList inValues;
    std::vector<const GUPnPServiceActionArgInfo*> outArguments;

    // False when `in` does not fit the action's in-arguments, in number or in type.
    bool Prepare(GUPnPServiceIntrospection* introspection, const GUPnPServiceActionInfo& info,
                 const std::vector<ActionValue>& in) {
        size_t next = 0;
        for (GList* item = info.arguments; item; item = item->next) {
            const auto* argument = static_cast<const GUPnPServiceActionArgInfo*>(item->data);
            if (argument->direction == GUPNP_SERVICE_ACTION_ARG_DIRECTION_OUT) {
                outArguments.push_back(argument);
                continue;
            }
            const GUPnPServiceStateVariableInfo* variable = VariableOf(introspection, *argument);
            GValue* value = nullptr;
            if (!variable || next >= in.size() || !ToVariableType(in[next++], variable->type, values, value))
                return false;
            inNames.Append(argument->name);
            inValues.Append(value);
        }
        return next == in.size();
    }
};

// Sends the action and waits for the router, at most kActionLimitMs. A fault the answer carries shows
// when it is read.
ActionResult Send(GUPnPServiceProxy* proxy, GUPnPServiceProxyAction* call,
                  const std::atomic<bool>* keepGoing) {
    struct Wait {
        bool done = false;
        GError* error = nullptr;
        ~Wait() { g_clear_error(&error); }
    };
    auto wait = std::make_shared<Wait>();
    // The callback owns its own reference to the wait, which may outlive this call when cancelled.
    auto* pending = new std::shared_ptr<Wait>(wait);
    GCancellable* cancel = g_cancellable_new();
    gupnp_service_proxy_call_action_async(
        proxy, call, cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* hold = static_cast<std::shared_ptr<Wait>*>(data);
            gupnp_service_proxy_call_action_finish(GUPNP_SERVICE_PROXY(source), result, &(*hold)->error);
            (*hold)->done = true;
            delete hold;
        },
        pending);
    AwaitOrCancel(
        cancel, [&] { return wait->done; }, GupnpService::kActionLimitMs, keepGoing);
    return wait->done ? ResultOf(wait->error) : kActionNoAnswer;
}

void FreeValue(gpointer value) {
    g_value_unset(static_cast<GValue*>(value));
    g_free(value);
}

// The out-arguments of the answer to `call`, typed by their state variables.
ActionResult ReadAnswer(GUPnPServiceIntrospection* introspection, GUPnPServiceProxyAction* call,
                        const std::vector<const GUPnPServiceActionArgInfo*>& outArguments,
                        std::vector<ActionValue>& out) {
    OwnedGList names;
    OwnedGList types;
    std::vector<const GUPnPServiceStateVariableInfo*> variables;
    for (const auto* argument : outArguments) {
        const GUPnPServiceStateVariableInfo* variable = VariableOf(introspection, *argument);
        if (!variable) continue;
        variables.push_back(variable);
        names.Append(argument->name);
        types.Append(GSIZE_TO_POINTER(variable->type));
    }
    OwnedGList values(FreeValue);
    g_autoptr(GError) error = nullptr;
    ActionResult result = kActionOk;
    out.clear();
    // Asked also without out-arguments: a fault of the router shows here.
    if (!gupnp_service_proxy_action_get_result_list(call, names.get(), types.get(), values.out(), &error))
        result = error ? ResultOf(error) : kActionNoAnswer;
    size_t index = 0;
    for (GList* item = values.get(); item; item = item->next, ++index) {
        ActionValue converted;
        // An answer with a value of another type has no text form: the caller sees no out-arguments.
        if (index >= variables.size() ||
            !FromVariable(*variables[index], *static_cast<GValue*>(item->data), converted)) {
            out.clear();
            break;
        }
        out.push_back(converted);
    }
    return result;
}

}  // namespace

GupnpService::GupnpService(GUPnPServiceProxy* proxy, const std::atomic<bool>* keepGoing)
    : proxy_(GObjectRef<GUPnPServiceProxy>::Share(proxy)), keepGoing_(keepGoing) {}

GupnpService::~GupnpService() = default;

bool GupnpService::Id(QString& id) const {
    char* text = gupnp_service_info_get_id(GUPNP_SERVICE_INFO(proxy_.get()));
    if (!text) return false;
    id = QString::fromUtf8(text);
    g_free(text);
    return true;
}

bool GupnpService::Introspect() {
    // A success is kept for the life of the service; after a failure the next action reads the
    // description again.
    if (introspection_) return true;
    struct Wait {
        bool done = false;
        GUPnPServiceIntrospection* result = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    GCancellable* cancel = g_cancellable_new();
    // The callback owns its own reference to the wait, which may outlive this call when cancelled.
    auto* pending = new std::shared_ptr<Wait>(wait);
    gupnp_service_info_introspect_async(
        GUPNP_SERVICE_INFO(proxy_.get()), cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* hold = static_cast<std::shared_ptr<Wait>*>(data);
            GError* error = nullptr;
            (*hold)->result =
                gupnp_service_info_introspect_finish(GUPNP_SERVICE_INFO(source), result, &error);
            if (error) g_error_free(error);
            (*hold)->done = true;
            delete hold;
        },
        pending);
    // AwaitOrCancel releases cancel. It may take twice kActionLimitMs: up to 10 s for the answer
    // and 10 s more for the cancelled call to end.
    AwaitOrCancel(
        cancel, [&] { return wait->done; }, kActionLimitMs, keepGoing_);
    if (!wait->result) {
        if (DebugOn(kDebugErrors)) DebugPrint("GupnpService: the service description cannot be read\n");
        return false;
    }
    // The finish call hands over its reference, so none is added.
    introspection_ = GObjectRef<GUPnPServiceIntrospection>::Adopt(wait->result);
    return true;
}

ActionResult GupnpService::Invoke(const QString& action, const std::vector<ActionValue>& in,
                                  std::vector<ActionValue>& out) {
    if (!Introspect()) return kActionNoAnswer;
    const QByteArray name = action.toUtf8();
    const GUPnPServiceActionInfo* info =
        gupnp_service_introspection_get_action(introspection_.get(), name.constData());
    if (!info) return kActionFail;
    ActionArguments arguments;
    if (!arguments.Prepare(introspection_.get(), *info, in)) return kActionFail;
    g_autoptr(GUPnPServiceProxyAction) call = gupnp_service_proxy_action_new_from_list(
        name.constData(), arguments.inNames.get(), arguments.inValues.get());
    const ActionResult result = Send(proxy_.get(), call, keepGoing_);
    if (ActionFailed(result)) return result;
    return ReadAnswer(introspection_.get(), call, arguments.outArguments, out);
}

bool GupnpService::AddCallback(IUPnPServiceCallback* callback) {
    if (!callback) return false;
    if (callback_) return callback_ == callback;
    GUPnPServiceInfo* info = GUPNP_SERVICE_INFO(proxy_.get());
    g_autofree char* eventUrl = gupnp_service_info_get_event_subscription_url(info);
    if (!eventUrl) return false;
    callback_ = callback;
    events_ = std::make_unique<EventSubscription>(
        gupnp_service_info_get_context(info), QString::fromUtf8(eventUrl),
        [this](const QString& variable, const QString& value) {
            for (const char* watched : kWatchedVariables) {
                if (variable == QLatin1String(watched))
                    callback_->StateVariableChanged(*this, variable, value);
            }
        });
    return true;
}
