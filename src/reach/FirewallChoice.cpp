/*
 * Decides which kind of firewall the program has to deal with and hands the caller a fresh backend
 * for it. Each call probes the system again, and when no firewall is found the result is a
 * do-nothing kind rather than null.
 */
#include "reach/FirewallChoice.h"

#include <QDBusConnection>
#include <QStandardPaths>

#include "common/DebugLog.h"
#include "reach/FirewalldBackend.h"
#include "reach/NoFirewallBackend.h"
#include "reach/UfwBackend.h"

namespace {

const QString kUfwConfig = QStringLiteral("/etc/ufw");

// ufw lives in an administrator's folder that an ordinary user's PATH may lack.
QString FindUfw() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ufw"));
    if (!onPath.isEmpty()) return onPath;
    return QStandardPaths::findExecutable(QStringLiteral("ufw"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

std::unique_ptr<FirewallBackend> Choose() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    // The order decides when both are present: a running firewalld wins and ufw is not looked at.
    if (FirewalldBackend::Running(bus)) return std::make_unique<FirewalldBackend>(bus);
    const QString ufw = FindUfw();
    // Being installed is not enough: ufw that is present but not active falls through to the
    // backend for no firewall.
    if (!ufw.isEmpty() && UfwBackend::Active(kUfwConfig))
        return std::make_unique<UfwBackend>(kUfwConfig, UfwBackend::ProcessRunner(ufw));
    return std::make_unique<NoFirewallBackend>();
}

}  // namespace

std::unique_ptr<FirewallBackend> FindFirewallBackend() {
    std::unique_ptr<FirewallBackend> backend = Choose();
    if (DebugOn(kDebugTraces)) DebugPrint("Firewall in use: %s\n", qUtf8Printable(backend->Name()));
    return backend;
}
