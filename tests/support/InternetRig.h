#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "ProsodyRig.h"
#include "UPnPRouterRig.h"
#include "XmppPhone.h"

// The internet as a phone sees it from away: the home router (UPnPRouterRig) with the program's "pc"
// behind it, and on its internet side ("wan") a real XMPP server and the phone's stand-in signed in to
// the account under the resource "phone". The calling thread moves into "wan" while the rig lives, so
// what it starts and connects to is on the internet side; the program reaches the server only through
// the router. Needs root.
class InternetRig {
public:
    static constexpr const char* kAccount = "visit@example.test";
    static constexpr const char* kPassword = "s3cret-visit";

    // Why the rig cannot run here, or empty when it can.
    static QString Unavailable();

    InternetRig() = default;
    ~InternetRig();
    InternetRig(const InternetRig&) = delete;
    InternetRig& operator=(const InternetRig&) = delete;

    // Router, XMPP server and the phone signed in; false with the reason in Error(). Without
    // `secureRouter` the router lets any LAN client replace or delete any mapping.
    bool Start(bool secureRouter = true);
    QString Error() const { return error_; }

    // The options that give the program the account and the server as the internet knows it.
    QStringList ProgramOptions() const;
    // Runs `argv` in the router's "pc" namespace (the wrapper for ServerEnvironment::Start).
    QStringList InPc() const;

    // Moves the router's WAN address to 198.51.100.<lastOctet> and has the router announce it. The
    // daemon sends its event before its STUN check learns the new address (and does not check on every
    // request), so it is asked until the check has it and once more then; false when it never did.
    bool ChangeWanAddress(int lastOctet);

    UPnPRouterRig& Router() { return router_; }
    XmppPhone& Phone() { return *phone_; }

    // What an Info document told the phone; empty when none came.
    struct Info {
        QString wanIp;
        int httpPort = 0;
        QString body;
    };
    // Waits for the next Info document after the `seen` chat messages so far (moved past it).
    Info NextInfo(int& seen, int timeoutMs);

private:
    UPnPRouterRig router_;
    int home_ = -1;
    std::unique_ptr<ProsodyRig> prosody_;
    std::unique_ptr<XmppPhone> phone_;
    QString error_;
};
