#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/XmppContactTable.h"
#include "common/Ipv4Address.h"
#include "discovery/AdapterEntry.h"
#include "reach/UPnPReports.h"
#include "xmpp/XmppContact.h"
#include "xmpp/XmppStatus.h"

class SignInHub;
class Clock;
class XmppThread;

// What the sign-in control needs from the rest of the program, each replaceable in tests.
struct XmppSignInDependencies {
    Clock& clock;
    SignInHub& hub;  // the log, the status pane, the port mapping's start, the HTTP port
    std::function<UPnPMappingState()> upnpState;
    std::function<bool()> upnpRunning;
    std::function<std::optional<Ipv4Address>()> wanAddress;  // the router's external address
    std::function<void()> checkRouterNow;     // asks the router now whether its address changed
    std::function<QString()> gatewayAddress;  // the router's address as the port mapping found it
    std::function<std::optional<AdapterEntry>(const std::string& wanAddress)> chooseAdapter;
    std::function<bool()> internetConnected;
    std::function<QString()> computerName;
};

// Internet discovery on the main thread: the account, the sign-in attempts and their timers, the
// worker's lifetime, the answers to the phone, and the reactions to the port mapping and to the
// server's start and stop.
class XmppSignIn : public QObject {
    Q_OBJECT
public:
    static constexpr int kAttempts = 5;
    static constexpr int kLoginTimerMs = 10000;      // timer 101: time for one attempt to open
    static constexpr int kConnectionTimerMs = 2000;  // timer 102: polling for an internet connection
    static constexpr int kSignInWaitMs = 1000;       // the router settles before a new sign-in

    explicit XmppSignIn(XmppSignInDependencies deps, QObject* parent = nullptr);
    ~XmppSignIn() override;

    // Where the client connects: "host" or "host:port" (empty: the JID's domain through DNS SRV),
    // and a file of extra trusted certificate authorities (empty: the system's store only).
    void SetService(const QString& host, const QString& caFile);
    // The stored account, taken at start-up: nothing starts or stops.
    void SetAccount(const QString& jid, const QString& password, bool autoSignIn);
    // The account confirmed in the dialog: stops the worker and, with auto sign-in, signs in at once
    // when the port is mapped or starts the mapping otherwise.
    void AcceptAccount(const QString& jid, const QString& password, bool autoSignIn);

    // One sign-in attempt.
    void xmpp_login();
    void StopXmppWorker();
    // A resource of the account announced its presence (the worker's report, on the main thread):
    // the phone that asks gets the Info document.
    void OnContact(const XmppContact& contact);
    // The port mapping's reports, on the main thread.
    void OnMappingFailed();
    void OnMapped();
    void OnGatewayLost();
    // None: the router gave 0.0.0.0.
    void OnExternalAddress(Ipv4Address address);
    // After an attempt to start the server: starts the port mapping when internet discovery is on.
    void AfterServerStart(bool exiting);
    // Server stop and exit: internet discovery stops and does not sign in again by itself.
    void OnServerStop();
    void OnSuspend();

    int AttemptsLeft() const { return attemptsLeft_; }
    XmppState SignInState() const { return xmppState_; }
    bool HasWorker() const { return worker_ != nullptr; }
    bool LoginTimerArmed() const { return loginTimer_.armed; }
    bool ConnectionTimerArmed() const { return connectionTimer_.armed; }
    QString AccountJid() const { return jid_; }
    bool AutoSignIn() const { return autoSignIn_; }
    size_t ContactCount() const { return contacts_.Size(); }

private:
    struct Countdown {
        uint64_t token = 0;
        bool armed = false;
    };
    class WorkerReports;

    void Arm(Countdown& countdown, int ms, std::function<void()> action);
    static void Cancel(Countdown& countdown);
    bool Preconditions() const;
    void SignInAfterWait();
    void StartFresh();
    void OnState(XmppState state);
    void OnLoginTimer();

    XmppSignInDependencies deps_;
    QString jid_;
    QString password_;
    bool autoSignIn_ = false;
    QString serviceHost_;
    QString caFile_;

    std::unique_ptr<XmppThread> worker_;
    std::unique_ptr<WorkerReports> workerReports_;
    uint64_t generation_ = 0;  // of the current worker; reports of earlier workers are dropped
    XmppContactTable contacts_;

    int attemptsLeft_ = 0;
    XmppState xmppState_ = XmppState::None;
    std::string ownNode_;
    std::string ownDomain_;
    Countdown loginTimer_;
    Countdown connectionTimer_;
    Countdown signInWait_;
};
