#pragma once

#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

// A home router for tests: three network namespaces of this process's own,
//
//   wan    w-up 198.51.100.1/24 (STUN answer on 3478, the "internet")
//   router r-wan 198.51.100.2/24 | r-lan 192.168.77.1/24 (nftables NAT, the UPnP IGD on port 5000)
//   pc     p-eth 192.168.77.10/24, default route via the router
//
// with a real IGD daemon (miniupnpd) that serves an IGD:2 or IGD:1 description. The daemon counts
// documentation ranges as no public address and forwards nothing on them, unless STUN tells it its
// address is seen as it is: hence the STUN answer in "wan". Needs root; removed at the end.
class UPnPRouterRig {
public:
    enum Role { kWan, kRouter, kPc, kNeighbour, kRoleCount };
    enum class Igd { V1, V2 };

    static constexpr const char* kPcAddress = "192.168.77.10";
    static constexpr const char* kRouterLan = "192.168.77.1";
    static constexpr const char* kWanClient = "198.51.100.1";
    static constexpr const char* kDescriptionUrl = "http://192.168.77.1:5000/rootDesc.xml";
    static constexpr const char* kNeighbourAddress = "192.168.77.66";
    static constexpr const char* kNeighbourExternal = "198.51.100.66";

    // How the LAN is laid out: the pc alone on the router's LAN port, or the router's LAN a bridge with
    // a "neighbour" namespace (192.168.77.66) on it beside the pc.
    enum class Lan { PcOnly, WithNeighbour };

    // True when the tools the rig needs are installed (and we are root).
    static bool Available(std::string& missing);
    // True when the kernel can make the bridge that Lan::WithNeighbour needs.
    static bool BridgeAvailable();

    UPnPRouterRig();
    ~UPnPRouterRig();
    UPnPRouterRig(const UPnPRouterRig&) = delete;
    UPnPRouterRig& operator=(const UPnPRouterRig&) = delete;

    // Namespaces, links, NAT rules and the STUN answer; the daemon is not started yet.
    bool Build(Lan lan = Lan::PcOnly);
    // Starts the daemon and waits until it forwards ports; false (with its log on stderr) otherwise.
    // Without `secure`, the daemon lets any LAN client delete or replace any mapping.
    bool StartRouter(Igd igd = Igd::V2, bool secure = true);
    // Stops the daemon (it says goodbye on the LAN first) and waits for it to end.
    void StopRouter();
    bool RouterRunning() const { return routerPid_ > 0; }
    // Moves the router's WAN address to 198.51.100.<lastOctet>; with `notify` the daemon is asked
    // to send its current address event at once.
    bool ChangeWanAddress(int lastOctet, bool notify);
    std::string WanAddress() const { return wanAddress_; }
    // Asks the daemon to send its current address event now.
    void SendAddressEvent() const;
    // Takes the router's WAN address away (its line is down); ChangeWanAddress brings one back.
    bool DropWanAddress(bool notify);
    // Gives the pc the address 192.168.77.<lastOctet> in place of the one it has.
    bool MovePcAddress(int lastOctet);
    std::string PcAddress() const { return pcAddress_; }
    // Starts, in "neighbour" (Lan::WithNeighbour), a UPnP device that answers every gateway search at
    // once and names kNeighbourExternal as its external address; false when it did not come up.
    bool StartNeighbourDevice();
    // The lines the neighbour device logged: "M-SEARCH <type>", "GET /...", "POST /ctl ...", "SUBSCRIBE ...".
    std::string NeighbourLog() const;

    const std::string& Name(Role role) const { return names_[role]; }
    std::string Exec(Role role) const { return "ip netns exec " + names_[role] + " "; }
    // Runs `work` on a thread in the role's namespace; threads it starts stay there.
    bool RunIn(Role role, const std::function<void()>& work) const;
    // Runs a shell command; its standard output, and whether it exited with 0.
    static bool Shell(const std::string& command, std::string* output = nullptr);

    struct Mapping {
        int externalPort = 0;
        std::string protocol;
        std::string client;
        int internalPort = 0;
        std::string description;
        long lease = -1;
    };
    // The router's mappings, as the peer client (upnpc) lists them from the pc.
    std::vector<Mapping> Mappings() const;
    // Adds a mapping from the pc with the peer client; true on success.
    bool AddMapping(int port, const std::string& description) const;
    std::string RouterLog() const;
    // Waits until a control point has subscribed to the WAN connection's events and answered the
    // router's first event: from then on the router's events reach it. False when the time ran out.
    bool WaitForEventSubscriber(int timeoutMs = 10000) const;

private:
    bool WriteFile(const std::string& name, const std::string& text) const;
    std::string Path(const std::string& name) const;
    // Gives `device` in the namespace of `role` the one address `address`/24 and its default route.
    bool ReplaceAddress(Role role, const std::string& device, const std::string& address,
                        const std::string& gateway);

    QTemporaryDir dir_;
    std::vector<std::string> names_;
    bool built_ = false;
    int stunPid_ = -1;
    int routerPid_ = -1;
    int neighbourPid_ = -1;
    std::string lanInterface_ = "r-lan";
    std::string pcAddress_ = "192.168.77.10";
    std::string wanAddress_ = "198.51.100.2";
};
