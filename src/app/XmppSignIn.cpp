#include "app/XmppSignIn.h"

#include <QMetaObject>

#include "app/SignInHub.h"
#include "app/StringTable.h"
#include "common/Clock.h"
#include "common/DebugLog.h"
#include "xmpp/DeviceInfo.h"
#include "xmpp/XmppJid.h"
#include "xmpp/XmppLoginData.h"
#include "xmpp/XmppServiceHost.h"
#include "xmpp/XmppThread.h"

namespace {

constexpr const char* kResource = "urServer";

ReportedAdapter Reported(const AdapterEntry& entry) {
    ReportedAdapter adapter;
    adapter.ppp = entry.type == IF_TYPE_PPP;
    std::copy_n(entry.mac.begin(), 6, adapter.mac.begin());
    std::copy_n(entry.gatewayMac.begin(), 6, adapter.gatewayMac.begin());
    adapter.address = entry.address;
    adapter.gateway = entry.gateway;
    return adapter;
}

}  // namespace

// Takes the reports of one worker on its thread and queues them to the main thread, where those of a
// worker that has since been replaced are dropped. Lives until that worker has stopped.
class XmppSignIn::WorkerReports : public XmppReports {
public:
    WorkerReports(XmppSignIn& owner, uint64_t generation) : owner_(owner), generation_(generation) {}

    void OnState(XmppState state) override {
        Queue([state](XmppSignIn& owner) { owner.OnState(state); });
    }
    void OnPresence(const XmppStatus& status) override {
        auto update = owner_.contacts_.Update(status);
        if (!update) return;  // another account's presence, or no room for one more resource
        Queue([contact = std::move(update->first)](XmppSignIn& owner) { owner.OnContact(contact); });
    }

private:
    template <typename Call>
    void Queue(Call call) {
        XmppSignIn* owner = &owner_;
        QMetaObject::invokeMethod(
            owner,
            [owner, generation = generation_, call = std::move(call)] {
                if (generation == owner->generation_) call(*owner);
            },
            Qt::QueuedConnection);
    }

    XmppSignIn& owner_;
    const uint64_t generation_;
};

XmppSignIn::XmppSignIn(XmppSignInDependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {}

XmppSignIn::~XmppSignIn() {
    // The worker must end here, before the members go: contacts_ is declared after worker_ and so
    // is destroyed first, while Hook could still write to it.
    StopXmppWorker();
}

void XmppSignIn::SetService(const QString& host, const QString& caFile) {
    serviceHost_ = host;
    caFile_ = caFile;
}

void XmppSignIn::Arm(Countdown& countdown, int ms, std::function<void()> action) {
    const uint64_t token = ++countdown.token;
    countdown.armed = true;
    deps_.clock.SingleShot(ms, this, [&countdown, token, action = std::move(action)] {
        if (countdown.token != token || !countdown.armed) return;
        countdown.armed = false;
        action();
    });
}

void XmppSignIn::Cancel(Countdown& countdown) {
    // The scheduled shot still fires, but its token no longer matches, so its action is not run.
    ++countdown.token;
    countdown.armed = false;
}

bool XmppSignIn::Preconditions() const {
    return autoSignIn_ && !jid_.isEmpty();
}

void XmppSignIn::SetAccount(const QString& jid, const QString& password, bool autoSignIn) {
    jid_ = jid;
    password_ = password;
    autoSignIn_ = autoSignIn;
}

void XmppSignIn::AcceptAccount(const QString& jid, const QString& password, bool autoSignIn) {
    SetAccount(jid, password, autoSignIn);
    StopXmppWorker();
    if (!autoSignIn_) return;
    if (deps_.upnpState() == UPnPMappingState::Mapped) {
        Cancel(loginTimer_);
        attemptsLeft_ = kAttempts;
        xmpp_login();
    } else if (!deps_.upnpRunning()) {
        deps_.hub.StartUPnP();
    }
}

void XmppSignIn::xmpp_login() {
    if (attemptsLeft_ <= 0) return;
    Cancel(connectionTimer_);
    if (!deps_.internetConnected()) {
        // Only a default route can be asked for here; there are no connection flags to report.
        if (DebugOn(kDebugEvents)) DebugPrint("The internet connection is not established %d\n", 0);
        Arm(connectionTimer_, kConnectionTimerMs, [this] { xmpp_login(); });
        return;
    }
    if (!Preconditions()) return;
    // A worker signs in once: one still there from an earlier attempt goes first.
    if (worker_) StopXmppWorker();

    const std::optional<XmppServiceHost> service = ParseServiceHost(serviceHost_.toStdString());
    const XmppJid parts = SplitJid(jid_.toStdString());
    XmppLoginData login;
    login.user = parts.node;
    login.host = parts.domain;
    login.password = password_.toStdString();
    login.resource = kResource;
    login.caFile = caFile_.toStdString();
    if (service) {
        login.serverHost = service->host;
        login.serverPort = service->port;
    } else if (DebugOn(kDebugErrors)) {
        DebugPrint("xmpp_login: service host not understood, using the account's domain\n");
    }

    contacts_.SetAccount(parts.node, parts.domain);
    workerReports_ = std::make_unique<WorkerReports>(*this, ++generation_);
    worker_ = std::make_unique<XmppThread>();
    worker_->Start();
    worker_->SetReports(workerReports_.get());
    worker_->Login(login);

    --attemptsLeft_;
    Arm(loginTimer_, kLoginTimerMs, [this] { OnLoginTimer(); });
    if (DebugOn(kDebugEvents)) DebugPrint("xmpp_login: try %d\n", attemptsLeft_);
}

void XmppSignIn::StopXmppWorker() {
    Cancel(connectionTimer_);
    Cancel(loginTimer_);
    Cancel(signInWait_);
    if (worker_) {
        worker_->Disconnect();
        worker_->Stop();
        worker_.reset();
        workerReports_.reset();
        ++generation_;
        // The worker's last report (state 4) is dropped with the rest of its reports: it was ended on
        // purpose, which is no lost connection. What that report shows still holds.
        deps_.hub.SetDiscoveryPane(false);
        if (xmppState_ == XmppState::Open) xmppState_ = XmppState::Closed;
    }
    contacts_.Clear();
}

void XmppSignIn::OnState(XmppState state) {
    if (DebugOn(kDebugTraces)) DebugPrint("XMPP State: %d\n", static_cast<int>(state));
    if (state == XmppState::Open) {
        if (worker_) {
            const std::string bound = worker_->BoundJid();
            const XmppJid parts = SplitJid(bound);
            ownNode_ = parts.node;
            ownDomain_ = parts.domain;
            deps_.hub.AddLogLine(LoadString(IDS_INTERNET_LOGIN) + QLatin1Char(' ') +
                                 QString::fromStdString(ownNode_));
            deps_.hub.AddLogLine(
                QStringLiteral("Signed in as %1").arg(QString::fromStdString(ownNode_ + "@" + ownDomain_)));
            if (DebugOn(kDebugTraces)) DebugPrint("XMPP Login: %s\n", bound.c_str());
        }
        deps_.hub.SetDiscoveryPane(true);
        xmppState_ = XmppState::Open;
    } else if (state == XmppState::Closed) {
        deps_.hub.SetDiscoveryPane(false);
        if (xmppState_ == XmppState::Open) {
            if (DebugOn(kDebugTraces)) DebugPrint("OnXmppMsg: lost connection.\n");
            // A connection dropped at the router is what a new external address does to it, and the
            // router's event telling of the address can be lost: the router is asked at once, so the phone
            // is told the new address without waiting for the next status poll.
            deps_.checkRouterNow();
            StopXmppWorker();
            attemptsLeft_ = kAttempts;
            xmpp_login();
        }
        xmppState_ = XmppState::Closed;
    } else {
        xmppState_ = state;
    }
}

void XmppSignIn::OnContact(const XmppContact& contact) {
    if (DebugOn(kDebugTraces))
        DebugPrint("XMPP User: %s, %d, %d, %s\n", contact.full_jid.c_str(), contact.show,
                   contact.available ? 1 : 0, contact.status.c_str());
    if (contact.node != ownNode_ || contact.domain != ownDomain_ || !contact.available ||
        contact.status != "0")
        return;
    const std::optional<Ipv4Address> wan = deps_.wanAddress();
    const std::optional<AdapterEntry> adapter = deps_.chooseAdapter(TextOf(wan));
    if (!adapter || !worker_) return;
    const std::string document =
        BuildDeviceInfo(Reported(*adapter), {deps_.gatewayAddress().toStdString(), wan},
                        deps_.computerName().toStdString(), deps_.hub.HttpPort());
    worker_->SendChat(contact.full_jid, document);
    if (DebugOn(kDebugEvents)) DebugPrint("send xmpp: %s\n", contact.full_jid.c_str());
}

void XmppSignIn::OnLoginTimer() {
    if (!worker_) return;
    if (worker_->State() == XmppState::Open) {
        attemptsLeft_ = 0;  // signed in: no more attempts
        return;
    }
    if (attemptsLeft_ <= 0) return;
    // Queued, as the worker's own reports are: a stop, then a stop and a fresh sign-in.
    QMetaObject::invokeMethod(
        this, [this] { StopXmppWorker(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this] {
            StopXmppWorker();
            xmpp_login();
        },
        Qt::QueuedConnection);
}

void XmppSignIn::SignInAfterWait() {
    Arm(signInWait_, kSignInWaitMs, [this] { StartFresh(); });
}

void XmppSignIn::StartFresh() {
    attemptsLeft_ = kAttempts;
    xmpp_login();
}

void XmppSignIn::OnMappingFailed() {
    // The computer may hold the public address itself.
    const auto adapter = deps_.chooseAdapter(TextOf(deps_.wanAddress()));
    if (adapter && adapter->type == IF_TYPE_PPP && adapter->address != "0.0.0.0" && Preconditions()) {
        StopXmppWorker();
        Cancel(loginTimer_);
        StartFresh();
    }
}

void XmppSignIn::OnMapped() {
    if (!Preconditions()) return;
    Cancel(loginTimer_);
    StopXmppWorker();
    SignInAfterWait();
}

void XmppSignIn::OnGatewayLost() {
    StopXmppWorker();
}

void XmppSignIn::OnExternalAddress(Ipv4Address address) {
    // A fresh sign-in is how the phone learns the new address.
    if (deps_.upnpState() != UPnPMappingState::Mapped || !Preconditions()) return;
    Cancel(loginTimer_);
    StopXmppWorker();
    if (!address.IsNone()) SignInAfterWait();
}

void XmppSignIn::AfterServerStart(bool exiting) {
    if (autoSignIn_ && !exiting && !deps_.upnpRunning()) deps_.hub.StartUPnP();
}

void XmppSignIn::OnServerStop() {
    StopXmppWorker();
}

void XmppSignIn::OnSuspend() {
    StopXmppWorker();
    deps_.hub.SetDiscoveryPane(false);
}
