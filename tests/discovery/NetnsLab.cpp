/*
 * Builds virtual networks with the `ip` tool and runs test code inside them. Build() creates one
 * namespace per role, plays the setup commands in order and then waits for the links to come up;
 * after that RunIn() can place work in a namespace. The Role enum, the names made in the
 * constructor and the letters in Build() share one order and have to change together. Names carry
 * the process id, so test programs running side by side do not collide.
 */
#include "NetnsLab.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

// 300 checks, 10 ms apart, give each link about three seconds.
constexpr int kCarrierAttempts = 300;
constexpr int kCarrierPollMs = 10;

// What Build() runs, with S, G, P, Q, R standing for the namespaces of server, gateway, phone1,
// phone2 and quiet.
const char* const kSetup[] = {
    "S link set lo up",
    "S link add s0 address 02:77:00:00:00:01 type veth peer name gs netns G",
    "G link add br0 address 02:77:00:00:00:fe type bridge",
    "G link set gs master br0",
    "P link add p0 address 02:77:00:00:00:02 type veth peer name gp netns G",
    "G link set gp master br0",
    "S link add n0 type veth peer name n1",
    "S link add s1 address 02:78:00:00:00:01 type veth peer name p1 netns R",
    "S addr add 10.77.0.1/24 brd + dev s0",
    "S addr add 10.78.0.1/16 brd + dev s1",
    "S addr add 10.80.0.1/24 brd + dev s1",
    "G addr add 10.77.0.254/24 brd + dev br0",
    "P addr add 10.77.0.2/24 brd + dev p0",
    "P addr add 10.99.0.2/24 brd + dev p0",
    "R addr add 10.78.0.2/16 brd + dev p1",
    "S link set s0 up",
    "S link set n0 up",
    "S link set n1 up",
    "S link set s1 up",
    "G link set br0 up",
    "G link set gs up",
    "G link set gp up",
    "P link set p0 up",
    "R link set p1 up",
    "S route add default via 10.77.0.254 dev s0",
    "S route add 10.99.0.0/24 dev s0",
    "Q link set lo up",
    "Q link add q0 address 02:79:00:00:00:01 type veth peer name q1",
    "Q addr add 10.79.0.1/24 brd + dev q0",
    "Q link set q0 up",
    "Q link set q1 up",
    "Q route add default via 10.79.0.200 dev q0",
};

}  // namespace

bool NetnsLab::IsRoot() {
    return ::geteuid() == 0;
}

NetnsLab::NetnsLab() {
    const char* roles[] = {"srv", "gw", "ph1", "ph2", "quiet"};
    for (const char* role : roles)
        names_.push_back("vpdisco-" + std::string(role) + "-" + std::to_string(::getpid()));
}

NetnsLab::~NetnsLab() {
    if (!built_) return;
    for (const std::string& name : names_) Shell("ip netns del " + name);
}

bool NetnsLab::Build() {
    // Set before the first command, so that the destructor also removes what a half-finished build
    // left behind.
    built_ = true;
    for (const std::string& name : names_)
        if (!Shell("ip netns add " + name)) return false;
    const std::string letters = "SGPRQ";  // in the order of Role
    for (const char* line : kSetup) {
        const std::string command = line;
        // The position of the letter is the role: 'P' is at index 2, which is kPhone1, and 'R' at
        // 3, which is kPhone2.
        const Role role = Role(letters.find(command[0]));
        std::string arguments = command.substr(2);
        // A peer moved into another namespace: "... netns X" at the end.
        const size_t at = arguments.rfind(" netns ");
        // " netns " has 7 characters and the letter is one more, hence the 8. A line ending in
        // "netns G" then ends in the full name of the gateway's namespace.
        if (at != std::string::npos && at + 8 == arguments.size())
            arguments = arguments.substr(0, at) + " netns " + names_[letters.find(arguments.back())];
        if (!Ip(role, arguments)) return false;
    }
    return WaitForCarrier();
}

// A link passes packets only once the kernel has handled its carrier event, which it may delay for up to
// a second; the operational state turns "UP" at that moment.
bool NetnsLab::WaitForCarrier() const {
    // Loopback is left out because its state reads UNKNOWN instead of UP.
    const std::pair<Role, const char*> links[] = {{kServer, "s0"},  {kServer, "s1"},   {kGateway, "gs"},
                                                  {kGateway, "gp"}, {kGateway, "br0"}, {kPhone1, "p0"},
                                                  {kPhone2, "p1"},  {kQuiet, "q0"},    {kQuiet, "q1"}};
    for (const auto& [role, link] : links) {
        // Matching the words " state UP " keeps the UP among the link's flags from counting, as
        // that one is there before the link can pass packets.
        const std::string check =
            "ip -n " + names_[role] + " link show dev " + link + " | grep -q ' state UP '";
        int attempt = 0;
        while (std::system(check.c_str()) != 0) {
            if (++attempt == kCarrierAttempts) {
                std::fprintf(stderr, "NetnsLab: no operational state UP on %s\n", link);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kCarrierPollMs));
        }
    }
    return true;
}

bool NetnsLab::Ip(Role role, const std::string& arguments) const {
    return Shell("ip -n " + names_[role] + " " + arguments);
}

bool NetnsLab::RunIn(Role role, const std::function<void()>& work) const {
    bool entered = false;
    // setns() moves just the calling thread, so a short-lived thread enters the namespace and the
    // caller stays where it was. The join keeps the references captured here valid while the work
    // runs.
    std::thread runner([&] {
        const int fd = ::open(("/run/netns/" + names_[role]).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        // The thread remains in the namespace after the descriptor is closed.
        if (fd >= 0) ::close(fd);
        if (entered) work();
    });
    runner.join();
    return entered;
}

bool NetnsLab::Shell(const std::string& command) const {
    // Puts the tool's error text on standard output; the failing command itself is named on
    // standard error below.
    const std::string quiet = command + " 2>&1";
    if (std::system(quiet.c_str()) == 0) return true;
    std::fprintf(stderr, "NetnsLab: failed: %s\n", command.c_str());
    return false;
}
