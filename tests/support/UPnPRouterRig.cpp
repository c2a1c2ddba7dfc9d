/*
 * Builds a small routed network out of Linux network namespaces by running ip, python3, miniupnpd
 * and upnpc through the shell, and changes it while tests run. Build has to come first: it makes
 * the links, loads the packet rules and starts the STUN answer that the router daemon asks when
 * StartRouter launches it. Background processes hand back their pids and logs through files in the
 * temporary folder, and the waiting methods poll those logs for known phrases. Mappings are added
 * and listed from the pc's namespace, as a LAN client would do it. The destructor ends the
 * processes first and deletes the namespaces after them.
 */
#include "UPnPRouterRig.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

constexpr int kRouterReadyMs = 15000;  // the daemon's STUN check takes about 3 s
constexpr int kStopWaitMs = 15000;     // it says goodbye on the LAN first (about 2 s, more on a busy machine)

// The router's filter and NAT tables, with the empty chains the daemon fills.
const char* const kRuleset = R"(flush ruleset
table inet filter {
    chain forward {
        type filter hook forward priority 0; policy drop;
        ct state established,related accept
        iifname "r-lan" oifname "r-wan" accept
        jump miniupnpd
    }
    chain miniupnpd { }
    chain prerouting {
        type nat hook prerouting priority -100; policy accept;
        jump prerouting_miniupnpd
    }
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd
        oifname "r-wan" masquerade
    }
    chain prerouting_miniupnpd { }
    chain postrouting_miniupnpd { }
}
)";

// The daemons are started through a shell that ends at once, so they are not our children: an ended one
// may stay a zombie until whoever adopted it reaps it. A zombie counts as ended.
bool PidAlive(int pid) {
    // Signal 0 delivers nothing and only asks whether the pid exists. Pids of 0 and below are
    // turned away first, because kill would read them as a process group or as all processes.
    if (pid <= 0 || ::kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself contain spaces or parentheses, so
    // the state letter is taken two characters after the last ")": in "812 (python3) Z 1" that is
    // the Z. Text that is empty or too short counts as alive, and a polling caller simply asks
    // again.
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// Stops at the first thing that is lacking and names it in `missing`, which stays untouched when
// the result is true.
bool UPnPRouterRig::Available(std::string& missing) {
    if (::geteuid() != 0) {
        missing = "root";
        return false;
    }
    const char* tools[] = {"/usr/sbin/miniupnpd", "/usr/bin/upnpc", "/usr/bin/python3"};
    for (const char* tool : tools) {
        if (::access(tool, X_OK) != 0) {
            missing = tool;
            return false;
        }
    }
    // The Python binding is packaged apart from python3 itself, so the import is really tried;
    // Build loads the router's rules through it.
    if (!Shell("/usr/bin/python3 -c 'import nftables' 2>/dev/null")) {
        missing = "python3-nftables";
        return false;
    }
    return true;
}

// Finds out by doing: a bridge is made in a throwaway namespace whose name carries the pid, so
// test processes side by side do not collide. The namespace is deleted whether or not the bridge
// could be made.
bool UPnPRouterRig::BridgeAvailable() {
    const std::string probe = "vpupnp-probe-" + std::to_string(::getpid());
    const bool made = Shell("ip netns add " + probe) && Shell("ip -n " + probe + " link add b0 type bridge");
    Shell("ip netns del " + probe);
    return made;
}

// The order must match the Role enum, because names_ is indexed by role. In process 4321,
// names_[kPc] is "vpupnp-pc-4321". The neighbour gets a name even when Build makes no namespace
// for it.
UPnPRouterRig::UPnPRouterRig() {
    const char* roles[] = {"wan", "router", "pc", "nb"};
    for (const char* role : roles)
        names_.push_back("vpupnp-" + std::string(role) + "-" + std::to_string(::getpid()));
}

// The router daemon goes first, while its links still exist, because it says goodbye on the LAN.
// The STUN answer then gets up to one second (50 times 20 ms) to end.
UPnPRouterRig::~UPnPRouterRig() {
    StopRouter();
    if (neighbourPid_ > 0) ::kill(neighbourPid_, SIGKILL);
    if (stunPid_ > 0) {
        ::kill(stunPid_, SIGTERM);
        for (int i = 0; i < 50 && PidAlive(stunPid_); ++i) SleepMs(20);
    }
    // The neighbour's namespace exists only in one of the two layouts, and a build that failed
    // half-way made only some of them, so a failed deletion is ignored.
    if (built_)
        for (const std::string& name : names_) Shell("ip netns del " + name + " 2>/dev/null || true");
}

std::string UPnPRouterRig::Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
}

bool UPnPRouterRig::WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream out(Path(name));
    out << text;
    return bool(out);
}

// Reads the output to its end before pclose, so a talkative command cannot block on a full pipe. A
// background process started through here must send its own output to a file: if it kept the pipe
// open, the read would last until that process ended. Success means exit status 0; a non-zero exit
// or death by a signal gives false.
bool UPnPRouterRig::Shell(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, got);
    const int status = ::pclose(pipe);
    if (output) *output = text;
    return status == 0;
}

// Stops at the first command that fails and leaves what was made so far to the destructor. A
// second call on the same rig fails at once, because the namespaces already exist.
bool UPnPRouterRig::Build(Lan lan) {
    if (!dir_.isValid()) return false;
    // Set before the first command runs, so that a partly built network is removed too.
    built_ = true;
    const std::string& wan = names_[kWan];
    const std::string& router = names_[kRouter];
    const std::string& pc = names_[kPc];
    std::vector<std::string> commands = {
        "ip netns add " + wan,
        "ip netns add " + router,
        "ip netns add " + pc,
        "ip -n " + wan + " link set lo up",
        "ip -n " + router + " link set lo up",
        "ip -n " + pc + " link set lo up",
        "ip -n " + router + " link add r-wan type veth peer name w-up netns " + wan,
        "ip -n " + router + " link add r-lan type veth peer name p-eth netns " + pc,
        "ip -n " + wan + " addr add 198.51.100.1/24 dev w-up",
        "ip -n " + router + " addr add 198.51.100.2/24 dev r-wan",
        "ip -n " + router + " addr add 192.168.77.1/24 dev r-lan",
        "ip -n " + pc + " addr add 192.168.77.10/24 dev p-eth",
        "ip -n " + wan + " link set w-up multicast on up",
        "ip -n " + router + " link set r-wan multicast on up",
        "ip -n " + router + " link set r-lan multicast on up",
        "ip -n " + pc + " link set p-eth multicast on up",
        "ip -n " + router + " route add default via 198.51.100.1",
        "ip -n " + pc + " route add default via 192.168.77.1",
        "ip netns exec " + router + " sysctl -qw net.ipv4.ip_forward=1",
    };
    if (lan == Lan::WithNeighbour) {
        // The LAN port becomes a bridge (without multicast snooping, which would hold back the searches
        // until a querier has been heard) with the neighbour on a second port.
        const std::string& nb = names_[kNeighbour];
        lanInterface_ = "r-br";
        commands.insert(commands.end(),
                        {
                            "ip netns add " + nb,
                            "ip -n " + nb + " link set lo up",
                            "ip -n " + router + " link add r-br type bridge mcast_snooping 0",
                            "ip -n " + router + " addr del 192.168.77.1/24 dev r-lan",
                            "ip -n " + router + " addr add 192.168.77.1/24 dev r-br",
                            "ip -n " + router + " link set r-lan master r-br",
                            "ip -n " + router + " link add r-nb type veth peer name n-eth netns " + nb,
                            "ip -n " + router + " link set r-nb master r-br",
                            "ip -n " + router + " link set r-nb up",
                            "ip -n " + router + " link set r-br multicast on up",
                            "ip -n " + nb + " addr add " + std::string(kNeighbourAddress) + "/24 dev n-eth",
                            "ip -n " + nb + " link set n-eth multicast on up",
                            "ip -n " + nb + " route add default via 192.168.77.1",
                            // Where the bridge netfilter module is loaded, bridged frames would meet the
                            // router's forward policy (drop); a LAN switch does not filter.
                            "ip netns exec " + router +
                                " sh -c 'sysctl -qw net.bridge.bridge-nf-call-iptables=0 2>/dev/null; true'",
                        });
    }
    for (const std::string& command : commands) {
        std::string output;
        if (!Shell(command, &output)) {
            std::fprintf(stderr, "UPnPRouterRig: failed: %s\n%s", command.c_str(), output.c_str());
            return false;
        }
    }
    // The ruleset goes in through the nftables library: the nft program is not needed.
    WriteFile("router.nft", kRuleset);
    std::string output;
    // Packet rules belong to a network namespace. Run inside the router's, the "flush ruleset" at
    // the top of the text clears the router's rules and leaves the machine's alone. The library's
    // return code becomes the exit status, and its error text reaches `output`.
    if (!Shell(Exec(kRouter) +
                   "/usr/bin/python3 -c 'import nftables,sys; n=nftables.Nftables(); "
                   "rc,o,e=n.cmd(open(sys.argv[1]).read()); sys.stderr.write(e); sys.exit(rc)' " +
                   Path("router.nft"),
               &output)) {
        std::fprintf(stderr, "UPnPRouterRig: the router's rules were refused: %s\n", output.c_str());
        return false;
    }
    // The shell puts the script in the background, writes its pid to a file and returns. "ip netns
    // exec" replaces itself with the program it runs, so that pid is the script's own. With -u the
    // first log line appears without waiting for a full buffer.
    if (!Shell(Exec(kWan) + "/usr/bin/python3 -u " VELLUMPORT_STUN_SCRIPT " 198.51.100.1 3478 > " +
               Path("stun.log") + " 2>&1 & echo $! > " + Path("stun.pid"))) {
        return false;
    }
    std::ifstream(Path("stun.pid")) >> stunPid_;
    // Waits up to two seconds for a first line. An error message would end the wait as well, which
    // is why the result depends on the process still being alive.
    for (int i = 0; i < 100; ++i) {
        std::ifstream log(Path("stun.log"));
        std::string line;
        if (std::getline(log, line) && !line.empty()) break;
        SleepMs(20);
    }
    return PidAlive(stunPid_);
}

// While a pid is recorded the call returns true at once and ignores its arguments, so StopRouter
// has to come before a start with another description or mode.
bool UPnPRouterRig::StartRouter(Igd igd, bool secure) {
    if (routerPid_ > 0) return true;
    std::ostringstream conf;
    conf << "ext_ifname=r-wan\nlistening_ip=" << lanInterface_
         << "\nhttp_port=5000\nenable_natpmp=no\nenable_upnp=yes\nsecure_mode=" << (secure ? "yes" : "no")
         << "\nsystem_uptime=yes\nnotify_interval=30\nclean_ruleset_interval=600\n"
            "lease_file="
         << Path("upnp.leases")
         << "\nfriendly_name=Test "
            "Router\nmanufacturer_url=http://router.invalid/\nmodel_url=http://router.invalid/\n"
            "uuid=7c0f21cf-2af3-4feb-af42-9642c30db8bb\n"
            "allow 1024-65535 192.168.77.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n"
            "ext_perform_stun=yes\next_stun_host=198.51.100.1\next_stun_port=3478\n";
    if (igd == Igd::V1) conf << "force_igd_desc_v1=yes\n";
    WriteFile("miniupnpd.conf", conf.str());
    // The wait below searches the log for phrases of a finished start, and those of an earlier run
    // would satisfy it too soon.
    std::remove(Path("miniupnpd.log").c_str());
    // The daemon refuses to start while its pid file names a process that still exists.
    std::remove(Path("miniupnpd.pid").c_str());
    // With -d the daemon stays in the foreground, so the pid the shell writes to router.pid
    // remains the right one. The file given with -P is the daemon's own and is not read here.
    if (!Shell(Exec(kRouter) + "/usr/sbin/miniupnpd -d -f " + Path("miniupnpd.conf") + " -P " +
               Path("miniupnpd.pid") + " > " + Path("miniupnpd.log") + " 2>&1 & echo $! > " +
               Path("router.pid")))
        return false;
    std::ifstream(Path("router.pid")) >> routerPid_;
    // Both phrases are needed, in either order, so the whole log is searched on each of up to 300
    // polls. A daemon that has ended stops the wait early.
    for (int waited = 0; waited < kRouterReadyMs; waited += 50) {
        const std::string log = RouterLog();
        if (log.find("Port forwarding is now enabled") != std::string::npos &&
            log.find("HTTP listening") != std::string::npos)
            return true;
        if (!PidAlive(routerPid_)) break;
        SleepMs(50);
    }
    std::fprintf(stderr, "UPnPRouterRig: the router did not come up:\n%s\n", RouterLog().c_str());
    return false;
}

void UPnPRouterRig::StopRouter() {
    if (routerPid_ <= 0) return;
    ::kill(routerPid_, SIGTERM);
    // Asks politely first and kills only a daemon that is still there after the wait. Resetting
    // the pid afterwards makes a second call harmless and lets StartRouter launch a new daemon.
    for (int waited = 0; waited < kStopWaitMs && PidAlive(routerPid_); waited += 20) SleepMs(20);
    if (PidAlive(routerPid_)) ::kill(routerPid_, SIGKILL);
    routerPid_ = -1;
}

// The flush comes first so that the device ends up with one address. The kernel drops the routes
// through a device that loses its last address, so the default route is set again at the end.
bool UPnPRouterRig::ReplaceAddress(Role role, const std::string& device, const std::string& address,
                                   const std::string& gateway) {
    const std::string ip = "ip -n " + names_[role];
    return Shell(ip + " addr flush dev " + device) &&
           Shell(ip + " addr add " + address + "/24 dev " + device) &&
           Shell(ip + " route replace default via " + gateway);
}

bool UPnPRouterRig::ChangeWanAddress(int lastOctet, bool notify) {
    const std::string address = "198.51.100." + std::to_string(lastOctet);
    if (!ReplaceAddress(kRouter, "r-wan", address, "198.51.100.1")) return false;
    wanAddress_ = address;
    if (notify) SendAddressEvent();
    return true;
}

// Does nothing without a recorded daemon. The signal is only posted, so a caller that depends on
// the event has to wait for its effect.
void UPnPRouterRig::SendAddressEvent() const {
    if (routerPid_ > 0) ::kill(routerPid_, SIGUSR1);
}

// The default route goes with the address, and ChangeWanAddress restores both. WanAddress()
// meanwhile keeps returning the last address.
bool UPnPRouterRig::DropWanAddress(bool notify) {
    if (!Shell("ip -n " + names_[kRouter] + " addr flush dev r-wan")) return false;
    if (notify) SendAddressEvent();
    return true;
}

bool UPnPRouterRig::MovePcAddress(int lastOctet) {
    const std::string address = "192.168.77." + std::to_string(lastOctet);
    if (!ReplaceAddress(kPc, "p-eth", address, "192.168.77.1")) return false;
    pcAddress_ = address;
    return true;
}

// Needs a rig built with Lan::WithNeighbour. The script writes its log to the file named in its
// arguments, while its plain output, including a Python error, goes to neighbour.out, which is
// printed when the start fails.
bool UPnPRouterRig::StartNeighbourDevice() {
    if (neighbourPid_ > 0) return true;
    if (!Shell(Exec(kNeighbour) + "/usr/bin/python3 -u " VELLUMPORT_FAKE_IGD_SCRIPT " " + kNeighbourAddress +
               " 5066 " + kNeighbourExternal + " " + Path("neighbour.log") + " > " + Path("neighbour.out") +
               " 2>&1 & echo $! > " + Path("neighbour.pid")))
        return false;
    std::ifstream(Path("neighbour.pid")) >> neighbourPid_;
    for (int waited = 0; waited < kRouterReadyMs; waited += 20) {
        if (NeighbourLog().find("ready") != std::string::npos) return true;
        if (!PidAlive(neighbourPid_)) break;
        SleepMs(20);
    }
    std::ifstream out(Path("neighbour.out"));
    std::fprintf(stderr, "UPnPRouterRig: the neighbour device did not start: %s\n",
                 std::string(std::istreambuf_iterator<char>(out), {}).c_str());
    return false;
}

std::string UPnPRouterRig::NeighbourLog() const {
    std::ifstream in(Path("neighbour.log"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// setns moves only the calling thread, so a fresh thread enters the namespace and the test's own
// thread stays where it is. The call blocks until `work` returns; false means that `work` did not
// run. An exception must not leave `work`, since one that escapes a thread ends the program.
bool UPnPRouterRig::RunIn(Role role, const std::function<void()>& work) const {
    bool entered = false;
    std::thread runner([&] {
        const int fd = ::open(("/run/netns/" + names_[role]).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) ::close(fd);
        if (entered) work();
    });
    runner.join();
    return entered;
}

// The description's URL is given outright, so no multicast search is involved. A failed listing
// gives an empty list, just like a router without mappings.
std::vector<UPnPRouterRig::Mapping> UPnPRouterRig::Mappings() const {
    std::vector<Mapping> mappings;
    std::string output;
    Shell(Exec(kPc) + "upnpc -u " + kDescriptionUrl + " -l", &output);
    // Rows look like:  0 TCP  8080->192.168.77.10:8080  'ucpc' '' 604800
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        int index = 0;
        char protocol[8] = {};
        int external = 0;
        char client[64] = {};
        int internal = 0;
        char description[256] = {};
        char remote[64] = {};
        long lease = -1;
        // "%[^']" cannot match an empty field. The sample row therefore stops after six values
        // with the lease still -1, and the second pattern, with '' spelled out, reads 604800. A
        // row with a remote host yields all eight at once; headings yield fewer than six and are
        // skipped. Each width is one less than its buffer, for the closing zero.
        const int withRemote =
            std::sscanf(line.c_str(), " %d %7s %d->%63[^:]:%d '%255[^']' '%63[^']' %ld", &index, protocol,
                        &external, client, &internal, description, remote, &lease);
        if (withRemote == 6)  // no remote host: ''
            std::sscanf(line.c_str(), " %d %7s %d->%63[^:]:%d '%255[^']' '' %ld", &index, protocol, &external,
                        client, &internal, description, &lease);
        if (withRemote >= 6) mappings.push_back({external, protocol, client, internal, description, lease});
    }
    return mappings;
}

// Maps the same TCP port outside and inside. The description stands in single quotes on the
// command line, so it must not contain one. Both the exit status and the client's confirming
// phrase are required.
bool UPnPRouterRig::AddMapping(int port, const std::string& description) const {
    std::string output;
    const std::string p = std::to_string(port);
    const bool ok = Shell(Exec(kPc) + "upnpc -u " + kDescriptionUrl + " -e '" + description + "' -a " +
                              kPcAddress + " " + p + " " + p + " TCP",
                          &output);
    return ok && output.find("is redirected to internal") != std::string::npos;
}

// The answer is searched for only from the subscription onwards, so an earlier one does not count.
// The log is read at least once, even with a time-out of 0, and only the sleeps count towards the
// time.
bool UPnPRouterRig::WaitForEventSubscriber(int timeoutMs) const {
    for (int waited = 0;; waited += 20) {
        const std::string log = RouterLog();
        const size_t subscribed = log.find("addSubscriber(/evt/IPConn,");
        if (subscribed != std::string::npos &&
            log.find("upnp_event_recv: (", subscribed) != std::string::npos)
            return true;
        if (waited >= timeoutMs) return false;
        SleepMs(20);
    }
}

// Reads the file afresh from its start on each call; a log that does not exist yet gives an empty
// string.
std::string UPnPRouterRig::RouterLog() const {
    std::ifstream in(Path("miniupnpd.log"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
