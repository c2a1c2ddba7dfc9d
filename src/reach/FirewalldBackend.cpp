/*
 * Manages the opening through firewalld's D-Bus interface, where the run-time and the permanent
 * configuration are separate and both must agree. Every request goes through Call, which sorts
 * replies into done, denied, failed or, on request, "no such service". Query, Add and Remove chain
 * small steps on the default zone, and each step runs only if the previous one succeeded, so the
 * first failure is what the caller gets. The calls block.
 */
#include "reach/FirewalldBackend.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <algorithm>

namespace {

const QString kDestination = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString kConfigPath = QStringLiteral("/org/fedoraproject/FirewallD1/config");
const QString kMain = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kRuntimeZone = QStringLiteral("org.fedoraproject.FirewallD1.zone");
const QString kConfig = QStringLiteral("org.fedoraproject.FirewallD1.config");
const QString kConfigZone = QStringLiteral("org.fedoraproject.FirewallD1.config.zone");
const QString kConfigService = QStringLiteral("org.fedoraproject.FirewallD1.config.service");
const QString kDescription = QStringLiteral(
    "Vellumport Server: the phone apps' HTTP connections and their discovery of this computer");

// Reloads and the first call after start-up may take seconds.
constexpr int kCallTimeoutMs = 60000;

}  // namespace

// One entry of a service's "ports": a port (or range) and its protocol, D-Bus type (ss).
struct FirewalldPort {
    QString port, protocol;
    bool operator==(const FirewalldPort&) const = default;
};
// Needed before the type can travel in a QVariant; the two stream operators below give its D-Bus
// layout.
Q_DECLARE_METATYPE(FirewalldPort)

QDBusArgument& operator<<(QDBusArgument& argument, const FirewalldPort& entry) {
    argument.beginStructure();
    argument << entry.port << entry.protocol;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FirewalldPort& entry) {
    argument.beginStructure();
    // Must read the fields in the order in which they are written above, as the structure carries
    // no names.
    argument >> entry.port >> entry.protocol;
    argument.endStructure();
    return argument;
}

namespace {

using PortList = QList<FirewalldPort>;

// The order, TCP then UDP, counts: EnsureDefinition compares whole lists.
PortList WantedPorts(uint16_t httpPort) {
    return {{QString::number(httpPort), QStringLiteral("tcp")},
            {QString::number(kFirewallDiscoveryPort), QStringLiteral("udp")}};
}

// The "ports" of a settings dictionary as getSettings2 / getServiceSettings2 return it.
PortList PortsOf(const QVariantMap& settings) {
    PortList ports;
    const QVariant value = settings.value(QStringLiteral("ports"));
    // Qt leaves a nested container of unknown type as a raw QDBusArgument that has to be unpacked
    // by hand. Without a "ports" entry the list stays empty and Covers answers false.
    if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> ports;
    return ports;
}

// Further ports do no harm, but each wanted one must appear literally: a range "8000-8100" does
// not count as covering "8080".
bool Covers(const PortList& ports, uint16_t httpPort) {
    const PortList wanted = WantedPorts(httpPort);
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const FirewalldPort& p) { return ports.contains(p); });
}

QVariantMap SettingsOf(const QDBusMessage& reply) {
    QVariantMap settings;
    if (!reply.arguments().isEmpty()) reply.arguments().first().value<QDBusArgument>() >> settings;
    return settings;
}

}  // namespace

const QString FirewalldBackend::kServiceId = QStringLiteral("vellumport-service");

FirewalldBackend::FirewalldBackend(QDBusConnection bus) : bus_(std::move(bus)) {
    // Without these registrations Qt D-Bus cannot marshal the port list that EnsureDefinition
    // sends.
    qDBusRegisterMetaType<FirewalldPort>();
    qDBusRegisterMetaType<PortList>();
}

bool FirewalldBackend::Running(const QDBusConnection& bus) {
    // The tests go from left to right because interface() is null without a connection. If the bus
    // gives no answer, value() is false and firewalld counts as not running.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kDestination).value();
}

QString FirewalldBackend::Name() const {
    return QStringLiteral("firewalld");
}

// Sends one request and waits for the reply. A caller that passes `missing` treats an unknown
// service as a normal answer: the outcome is then Ok, but `reply` still holds the error, so
// `missing` must be tested before its arguments are read. Without the pointer the same error is a
// failure.
FirewallOutcome FirewalldBackend::Call(const QString& path, const QString& interface, const QString& method,
                                       const QVariantList& arguments, QDBusMessage& reply, bool* missing) {
    QDBusMessage call = QDBusMessage::createMethodCall(kDestination, path, interface, method);
    call.setArguments(arguments);
    reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return FirewallOutcome::Success();
    const QString name = reply.errorName();
    // Falls back to the error name so that the log line is not left without a reason.
    const QString text = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
    if (missing && text.startsWith(QLatin1String("INVALID_SERVICE"))) {
        *missing = true;
        return FirewallOutcome::Success();
    }
    // Separates missing rights from other failures, so that callers can tell a refusal by its
    // status.
    if (name == QLatin1String("org.fedoraproject.FirewallD1.NotAuthorizedException") ||
        name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied"))
        return FirewallOutcome::Refused(text);
    return FirewallOutcome::Fail(text);
}

FirewallOutcome FirewalldBackend::DefaultZone(QString& zone) {
    QDBusMessage reply;
    const FirewallOutcome outcome = Call(kPath, kMain, QStringLiteral("getDefaultZone"), {}, reply);
    if (outcome.Ok()) zone = reply.arguments().value(0).toString();
    return outcome;
}

// Permanent zones are D-Bus objects of their own, so the name must first be turned into a path;
// run-time calls take the zone name directly.
FirewallOutcome FirewalldBackend::PermanentZonePath(const QString& zone, QString& path) {
    QDBusMessage reply;
    const FirewallOutcome outcome =
        Call(kConfigPath, kConfig, QStringLiteral("getZoneByName"), {zone}, reply);
    if (outcome.Ok()) path = reply.arguments().value(0).value<QDBusObjectPath>().path();
    return outcome;
}

FirewallOutcome FirewalldBackend::PermanentServicePath(QString& path) {
    QDBusMessage reply;
    bool missing = false;
    const FirewallOutcome outcome =
        Call(kConfigPath, kConfig, QStringLiteral("getServiceByName"), {kServiceId}, reply, &missing);
    // An Ok outcome with an empty path means that the service is not defined. Callers must check
    // both.
    path = outcome.Ok() && !missing ? reply.arguments().value(0).value<QDBusObjectPath>().path() : QString();
    return outcome;
}

FirewallOutcome FirewalldBackend::PermanentZoneHas(const QString& zonePath, bool& has) {
    QDBusMessage reply;
    bool missing = false;
    const FirewallOutcome outcome =
        Call(zonePath, kConfigZone, QStringLiteral("queryService"), {kServiceId}, reply, &missing);
    // A service unknown to firewalld counts as not enabled, not as an error.
    has = outcome.Ok() && !missing && reply.arguments().value(0).toBool();
    return outcome;
}

FirewallOutcome FirewalldBackend::RuntimeZoneHas(const QString& zone, bool& has) {
    QDBusMessage reply;
    bool missing = false;
    const FirewallOutcome outcome =
        Call(kPath, kRuntimeZone, QStringLiteral("queryService"), {zone, kServiceId}, reply, &missing);
    has = outcome.Ok() && !missing && reply.arguments().value(0).toBool();
    return outcome;
}

// Works through the conditions one by one and leaves at the first that does not hold. The outcome
// then stays Ok with `enabled` false; only a call that went wrong returns something else.
FirewallOutcome FirewalldBackend::Query(uint16_t httpPort, bool& enabled) {
    enabled = false;
    QString zone, zonePath, servicePath;
    bool now = false, permanently = false;
    FirewallOutcome outcome = DefaultZone(zone);
    if (outcome.Ok()) outcome = RuntimeZoneHas(zone, now);
    // Not active at run time already settles the answer, which saves the remaining calls.
    if (!outcome.Ok() || !now) return outcome;
    if (outcome = PermanentZonePath(zone, zonePath); outcome.Ok())
        outcome = PermanentZoneHas(zonePath, permanently);
    if (!outcome.Ok() || !permanently) return outcome;

    // Both definitions must open the port: the run-time one is what filters now, the permanent one what
    // the next reload or boot brings back.
    QDBusMessage runtime, permanent;
    if (outcome = Call(kPath, kMain, QStringLiteral("getServiceSettings2"), {kServiceId}, runtime);
        !outcome.Ok())
        return outcome;
    // A service can be known at run time and yet have no permanent definition; the next reload
    // would drop it, so it does not count as enabled.
    if (outcome = PermanentServicePath(servicePath); !outcome.Ok() || servicePath.isEmpty()) return outcome;
    if (outcome = Call(servicePath, kConfigService, QStringLiteral("getSettings2"), {}, permanent);
        !outcome.Ok())
        return outcome;
    enabled =
        Covers(PortsOf(SettingsOf(runtime)), httpPort) && Covers(PortsOf(SettingsOf(permanent)), httpPort);
    return outcome;
}

// Makes the permanent definition match `httpPort` and sets `changed` when it had to write, which
// tells Add that a reload is needed. It does not touch the zone.
FirewallOutcome FirewalldBackend::EnsureDefinition(uint16_t httpPort, bool& changed) {
    changed = false;
    QVariantMap wanted;
    wanted.insert(QStringLiteral("short"), kFirewallRuleName);
    wanted.insert(QStringLiteral("description"), kDescription);
    wanted.insert(QStringLiteral("ports"), QVariant::fromValue(WantedPorts(httpPort)));

    QString servicePath;
    QDBusMessage reply;
    FirewallOutcome outcome = PermanentServicePath(servicePath);
    if (!outcome.Ok()) return outcome;
    // Not defined yet, so it is created with all its settings at once.
    if (servicePath.isEmpty()) {
        changed = true;
        return Call(kConfigPath, kConfig, QStringLiteral("addService2"), {kServiceId, wanted}, reply);
    }
    if (outcome = Call(servicePath, kConfigService, QStringLiteral("getSettings2"), {}, reply); !outcome.Ok())
        return outcome;
    const QVariantMap present = SettingsOf(reply);
    // Stricter than Covers: the lists must be equal, so a definition with an extra port or a
    // former HTTP port is rewritten. The description is not compared, so a difference there alone
    // causes no update.
    if (PortsOf(present) == WantedPorts(httpPort) &&
        present.value(QStringLiteral("short")).toString() == kFirewallRuleName)
        return outcome;
    changed = true;
    return Call(servicePath, kConfigService, QStringLiteral("update2"), {wanted}, reply);
}

// The definition comes first because a zone can only enable a service that exists. Steps already
// in place are skipped, so repeating the call for the same port changes nothing.
FirewallOutcome FirewalldBackend::Add(uint16_t httpPort) {
    QString zone, zonePath;
    bool changed = false, permanently = false, now = false;
    QDBusMessage reply;
    FirewallOutcome outcome = DefaultZone(zone);
    if (outcome.Ok()) outcome = EnsureDefinition(httpPort, changed);
    if (outcome.Ok()) outcome = PermanentZonePath(zone, zonePath);
    if (outcome.Ok()) outcome = PermanentZoneHas(zonePath, permanently);
    if (outcome.Ok() && !permanently)
        outcome = Call(zonePath, kConfigZone, QStringLiteral("addService"), {kServiceId}, reply);
    // Permanent changes have no effect on the running firewall until a reload. It is done only
    // after a definition change, since it replaces the whole run-time configuration.
    if (outcome.Ok() && changed) outcome = Call(kPath, kMain, QStringLiteral("reload"), {}, reply);
    // Asked after the reload, which may itself have brought the service into the running zone.
    if (outcome.Ok()) outcome = RuntimeZoneHas(zone, now);
    // Reached, for example, when the definition was unchanged and no reload took place. The last
    // argument, 0, is the timeout and means that the service stays enabled without limit.
    if (outcome.Ok() && !now)
        outcome = Call(kPath, kRuntimeZone, QStringLiteral("addService"), {zone, kServiceId, 0}, reply);
    return outcome;
}

// Undoes Add from the outside in: first the running zone, then the permanent zone, and the
// definition last, so that no zone is left naming a deleted service. Each part is removed only if
// it is found, so a second call succeeds without changing anything, and so does one after an
// interrupted removal.
FirewallOutcome FirewalldBackend::Remove() {
    QString zone, zonePath, servicePath;
    bool permanently = false, now = false;
    QDBusMessage reply;
    FirewallOutcome outcome = DefaultZone(zone);
    if (outcome.Ok()) outcome = RuntimeZoneHas(zone, now);
    if (outcome.Ok() && now)
        outcome = Call(kPath, kRuntimeZone, QStringLiteral("removeService"), {zone, kServiceId}, reply);
    if (outcome.Ok()) outcome = PermanentZonePath(zone, zonePath);
    if (outcome.Ok()) outcome = PermanentZoneHas(zonePath, permanently);
    if (outcome.Ok() && permanently)
        outcome = Call(zonePath, kConfigZone, QStringLiteral("removeService"), {kServiceId}, reply);
    if (outcome.Ok()) outcome = PermanentServicePath(servicePath);
    // An empty path means there is no definition left to delete, which still counts as done.
    if (outcome.Ok() && !servicePath.isEmpty())
        outcome = Call(servicePath, kConfigService, QStringLiteral("remove"), {}, reply);
    return outcome;
}
