#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <string>

// firewalld confined to the test: a private system bus (dbus-daemon) and firewalld in a network
// namespace of its own, with a tmpfs over /run and its permanent configuration in a temporary folder,
// so the host's bus, rules and /etc/firewalld are never touched. A second namespace joined by a veth
// pair plays the phone:
//
//   firewalled ─ f0 10.81.0.1/24 ──── f1 10.81.0.2/24 ─ peer
//
// Needs root, ip, dbus-daemon and firewalld. Everything is removed by the destructor.
class FirewalldRig {
public:
    // Why the rig cannot run here, or empty when it can.
    static std::string Unavailable();

    FirewalldRig();
    ~FirewalldRig();
    FirewalldRig(const FirewalldRig&) = delete;
    FirewalldRig& operator=(const FirewalldRig&) = delete;

    // Builds the namespaces and starts the bus and firewalld; false with Error() set when that fails.
    bool Start();
    const std::string& Error() const { return error_; }

    QString BusAddress() const { return busAddress_; }
    // A connection of the test's own to the private bus.
    QDBusConnection Bus() const;
    // firewalld's permanent configuration folder.
    QString ConfigDir() const { return dir_.filePath("config"); }
    const std::string& FirewalledNamespace() const { return firewalled_; }
    // Runs firewall-cmd with `arguments` against the rig; true on exit status 0.
    bool FirewallCmd(const QStringList& arguments, QString* output = nullptr) const;

    // Whether a TCP connection / a UDP datagram from the peer reaches `port` in the firewalled namespace.
    bool TcpReaches(uint16_t port) const;
    bool UdpReaches(uint16_t port) const;
    // Whether the peer can open a TCP connection to `port` in the firewalled namespace (something must
    // listen).
    bool PeerConnects(uint16_t port) const;

private:
    bool Shell(const std::string& command);
    bool Fail(std::string why);
    bool RunIn(const std::string& ns, const std::function<void()>& work) const;
    bool WaitForFirewalld();

    QTemporaryDir dir_;
    std::string firewalled_, peer_;
    bool namespaces_ = false;
    QProcess bus_, firewalld_;
    QString busAddress_;
    std::string error_;
};
