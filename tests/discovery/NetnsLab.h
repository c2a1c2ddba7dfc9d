#pragma once

#include <functional>
#include <string>
#include <vector>

// A small set of private network namespaces, built once per test program and removed at its end:
//
//   server ─ s0 10.77.0.1/24 ── [gateway: bridge br0 10.77.0.254] ── p0 10.77.0.2/24 ─ phone1
//          │                                                         (also 10.99.0.2/24)
//          ├ n0, n1 (a veth pair without addresses)
//          └ s1 10.78.0.1/16, 10.80.0.1/24 ─────────────────────── p1 10.78.0.2/16 ─ phone2
//   quiet  ─ q0 10.79.0.1/24, default route via 10.79.0.200 which nobody holds; q1 its idle peer
//
// The server's default route goes through the gateway bridge; 10.99.0.0/24 is reached on-link
// through s0. Needs root; nothing leaves these namespaces.
class NetnsLab {
public:
    enum Role { kServer, kGateway, kPhone1, kPhone2, kQuiet, kRoleCount };

    static bool IsRoot();
    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // Creates the namespaces and links; false (with the failing command reported) when that fails.
    bool Build();
    const std::string& Name(Role role) const { return names_[role]; }
    // Runs `ip -n <role's namespace> <arguments>`; true on success.
    bool Ip(Role role, const std::string& arguments) const;
    // Runs `work` on a thread that has entered the role's namespace. Sockets and threads made there
    // stay in it. False when the namespace cannot be entered.
    bool RunIn(Role role, const std::function<void()>& work) const;

private:
    bool Shell(const std::string& command) const;
    bool WaitForCarrier() const;

    std::vector<std::string> names_;
    bool built_ = false;
};
