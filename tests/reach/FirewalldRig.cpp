/*
 * Start builds the rig in a fixed order: namespaces and their link, the private bus, firewalld on
 * that bus, then a poll until it is running. The address printed by dbus-daemon ties the later
 * parts together, as firewalld, firewall-cmd and the test's own connection all use it. The reach
 * probes open a receiving socket in one namespace and send from the other, entering each through a
 * short-lived thread. A step that fails ends Start and leaves its reason in error_.
 */
#include "FirewalldRig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace {

const char* const kFirewalledAddress = "10.81.0.1";
const QString kFirewalldName = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kConnectionName = QStringLiteral("firewalld-rig");
constexpr int kStartLimitMs = 60000;
// How long a probe waits before the port counts as blocked. A blocked UDP probe uses all of it, as
// nothing tells the receiver that a datagram was dropped.
constexpr int kReachLimitMs = 1500;

// %1 becomes the socket path. The open policy lets firewalld claim its name without a policy file
// for it.
const char* const kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// The children end with the test program, however it ends.
void EndWithParent(QProcess& process) {
    // Runs in the child between fork and exec, so it must be set before start(). The kernel sends
    // the signal when the thread that forked ends, not the whole process, so these children must
    // not be started from a short-lived thread.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

void Stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    // A polite stop gets ten seconds to clean up; after that the process is killed, and the wait
    // for that is bounded as well.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

sockaddr_in Address(const char* text, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// Returns a bound socket, listening if it is TCP, or -1 when the port cannot be taken. The caller
// closes it. It belongs to the network namespace of the thread that calls this, so callers go
// through RunIn.
int Socket(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    // Lets the same port be probed again while an earlier connection on it is still winding down.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Address("0.0.0.0", port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 4) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string FirewalldRig::Unavailable() {
    if (::geteuid() != 0) return "needs root";
    for (const char* program : {"ip", "dbus-daemon", "firewall-cmd"})
        if (QStandardPaths::findExecutable(program).isEmpty())
            return std::string(program) + " is not installed";
    // The system folders are named because a PATH may leave out the sbin ones.
    if (QStandardPaths::findExecutable("firewalld", {"/usr/sbin", "/sbin", "/usr/bin"}).isEmpty())
        return "firewalld is not installed";
    return {};
}

FirewalldRig::FirewalldRig()
    : firewalled_("vpfw-fw-" + std::to_string(::getpid())),
      peer_("vpfw-peer-" + std::to_string(::getpid())) {}

FirewalldRig::~FirewalldRig() {
    QDBusConnection::disconnectFromBus(kConnectionName);
    // firewalld goes before the bus, so that it still has its connection while it shuts down.
    Stop(firewalld_);
    Stop(bus_);
    if (namespaces_) {
        Shell("ip netns del " + firewalled_);
        Shell("ip netns del " + peer_);
    }
}

bool FirewalldRig::Shell(const std::string& command) {
    const std::string quiet = command + " 2>&1";
    if (std::system(quiet.c_str()) == 0) return true;
    error_ = "failed: " + command;
    return false;
}

bool FirewalldRig::Fail(std::string why) {
    error_ = std::move(why);
    return false;
}

bool FirewalldRig::Start() {
    if (!dir_.isValid()) return Fail("no temporary folder");
    QDir(dir_.path()).mkdir("config");
    // Set before the first namespace is made, so the destructor also clears up after a partly
    // failed setup. Deleting one that was not made merely fails.
    namespaces_ = true;
    const std::string f = "ip -n " + firewalled_ + " ", p = "ip -n " + peer_ + " ";
    // The commands run in order until one fails. f1 is created directly inside the peer namespace.
    // The closing loop waits for the link to come up, with 300 sleeps of 0.01 s, so about three
    // seconds at the least before it gives up; without it the first probe could be lost.
    if (!Shell("ip netns add " + firewalled_) || !Shell("ip netns add " + peer_) ||
        !Shell(f + "link set lo up") || !Shell(p + "link set lo up") ||
        !Shell(f + "link add f0 type veth peer name f1 netns " + peer_) ||
        !Shell(f + "addr add 10.81.0.1/24 dev f0") || !Shell(p + "addr add 10.81.0.2/24 dev f1") ||
        !Shell(f + "link set f0 up") || !Shell(p + "link set f1 up") ||
        !Shell("for i in $(seq 300); do ip -n " + peer_ +
               " link show dev f1 | grep -q ' state UP ' && exit 0; "
               "sleep 0.01; done; exit 1"))
        return false;

    QFile config(dir_.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(kBusConfig).arg(dir_.filePath("bus")).toUtf8()) < 0)
        return Fail("the bus configuration could not be written");
    // Closing flushes the text to disk before dbus-daemon reads it.
    config.close();
    EndWithParent(bus_);
    bus_.start("dbus-daemon", {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    // The daemon prints its address on standard output, so the arrival of that line is both the
    // sign that it is up and the source of busAddress_.
    if (!bus_.waitForReadyRead(5000)) return Fail("dbus-daemon did not start");
    busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress_);
    firewalld_.setProcessEnvironment(env);
    firewalld_.setProcessChannelMode(QProcess::ForwardedChannels);
    EndWithParent(firewalld_);
    // `ip netns exec` gives the command a mount namespace of its own, so the tmpfs stays there.
    const QString daemon = "mount -t tmpfs tmpfs /run && exec firewalld --nofork --nopid --system-config '" +
                           ConfigDir() + "' --log-target file --log-file '" + dir_.filePath("firewalld.log") +
                           "'";
    firewalld_.start("ip", {"netns", "exec", QString::fromStdString(firewalled_), "sh", "-c", daemon});
    // This proves only that `ip` was launched; whether firewalld works is for the poll below to
    // find out.
    if (!firewalld_.waitForStarted(5000)) return Fail("firewalld could not be started");
    return WaitForFirewalld();
}

// Up once its name is on the bus and its state reads "RUNNING".
bool FirewalldRig::WaitForFirewalld() {
    const QDBusConnection bus = Bus();
    const QDeadlineTimer deadline(kStartLimitMs);
    while (!deadline.hasExpired()) {
        // A daemon that has already exited will not come up, so go straight to its log instead of
        // waiting out the limit.
        if (firewalld_.state() == QProcess::NotRunning) break;
        if (bus.interface() && bus.interface()->isServiceRegistered(kFirewalldName).value()) {
            QDBusMessage get = QDBusMessage::createMethodCall(kFirewalldName, "/org/fedoraproject/FirewallD1",
                                                              "org.freedesktop.DBus.Properties", "Get");
            get.setArguments({kFirewalldName, QStringLiteral("state")});
            const QDBusMessage reply = bus.call(get);
            // An error reply has no such value and turns into an empty string here, so the loop
            // just tries again.
            if (reply.arguments().value(0).value<QDBusVariant>().variant().toString() == "RUNNING")
                return true;
        }
        QThread::msleep(100);
    }
    QFile log(dir_.filePath("firewalld.log"));
    log.open(QIODevice::ReadOnly);
    error_ = "firewalld did not come up: " + log.readAll().right(2000).toStdString();
    return false;
}

QDBusConnection FirewalldRig::Bus() const {
    // Qt hands back the existing connection when the name is already in use, so repeated calls
    // share one, and the destructor closes it by that name.
    return QDBusConnection::connectToBus(busAddress_, kConnectionName);
}

bool FirewalldRig::FirewallCmd(const QStringList& arguments, QString* output) const {
    QProcess cmd;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The command runs outside the firewalled namespace. It reaches firewalld over the bus, so the
    // address is all it needs.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress_);
    cmd.setProcessEnvironment(env);
    cmd.setProcessChannelMode(QProcess::MergedChannels);
    cmd.start("firewall-cmd", arguments);
    if (!cmd.waitForFinished(60000)) return false;
    // Filled for a command that ran and failed too, but left alone after a timeout or a failed
    // launch.
    if (output) *output = QString::fromUtf8(cmd.readAll());
    return cmd.exitStatus() == QProcess::NormalExit && cmd.exitCode() == 0;
}

// Runs `work` in the network namespace `ns`. setns changes only the calling thread, so a throwaway
// thread keeps the rest of the test where it was. The join makes the call synchronous, which lets
// `work` capture locals by reference. On false `work` did not run, and the caller's starting
// values stand.
bool FirewalldRig::RunIn(const std::string& ns, const std::function<void()>& work) const {
    bool entered = false;
    std::thread runner([&] {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (entered) work();
    });
    runner.join();
    return entered;
}

bool FirewalldRig::TcpReaches(uint16_t port) const {
    int listener = -1;
    // A socket stays in the namespace it was created in, so this thread can go on using and
    // closing it from outside. Nobody has to accept: the kernel completes the handshake for a
    // listening socket.
    RunIn(firewalled_, [&] { listener = Socket(SOCK_STREAM, port); });
    if (listener < 0) return false;
    const bool connected = PeerConnects(port);
    ::close(listener);
    return connected;
}

bool FirewalldRig::UdpReaches(uint16_t port) const {
    int receiver = -1;
    RunIn(firewalled_, [&] { receiver = Socket(SOCK_DGRAM, port); });
    if (receiver < 0) return false;
    RunIn(peer_, [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Address(kFirewalledAddress, port);
        ::sendto(fd, "ping", 4, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);
    });
    pollfd wait{receiver, POLLIN, 0};
    char buffer[8];
    const bool arrived =
        ::poll(&wait, 1, kReachLimitMs) == 1 && ::recv(receiver, buffer, sizeof buffer, 0) == 4;
    ::close(receiver);
    return arrived;
}

bool FirewalldRig::PeerConnects(uint16_t port) const {
    bool connected = false;
    RunIn(peer_, [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Address(kFirewalledAddress, port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            int error = -1;
            socklen_t size = sizeof error;
            // The socket turns writable when the connection is made and also when it is refused,
            // so SO_ERROR has to tell the two apart. A timeout leaves `connected` false.
            connected = ::poll(&wait, 1, kReachLimitMs) == 1 &&
                        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    });
    return connected;
}
