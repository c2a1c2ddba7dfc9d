#include "reach/CUPnPGateway.h"

#include <glib.h>
#include <pthread.h>

#include <chrono>

#include "common/DebugLog.h"
#include "reach/EventSubscription.h"
#include "reach/FindNoCase.h"
#include "reach/GlibWait.h"
#include "reach/GupnpDeviceFinder.h"
#include "reach/LocalRoute.h"

CUPnPGateway::CUPnPGateway(UPnPReports& reports, QString computerName, const Clock& clock)
    : reports_(reports),
      computerName_(std::move(computerName)),
      clock_(clock),
      worker_([this] { WakeWorker(); }) {
    makeFinder_ = [this]() -> std::unique_ptr<IUPnPDeviceFinder> {
        return GupnpDeviceFinder::Create(&actionsGo_);
    };
    available_ = [] { return !GupnpDeviceFinder::MulticastInterfaces().empty(); };
    localRoute_ = LocalAddressToward;
    gatewayCheck_ = IsDefaultGateway;
    adapters_ = GupnpDeviceFinder::InterfaceSignature;
    InitFoldTable();
}

CUPnPGateway::~CUPnPGateway() {
    StopUPnPGateway();
}

void CUPnPGateway::SetControlPoint(UPnPFinder::FinderMaker makeFinder, Availability available,
                                   UPnPFinder::LocalRoute localRoute, UPnPFinder::GatewayCheck gatewayCheck,
                                   AdapterSignature adapters) {
    makeFinder_ = std::move(makeFinder);
    available_ = std::move(available);
    localRoute_ = std::move(localRoute);
    gatewayCheck_ = std::move(gatewayCheck);
    adapters_ = std::move(adapters);
}

bool CUPnPGateway::StartUPnPGateway(uint16_t httpPort) {
    if (shuttingDown_) return false;
    std::lock_guard<std::mutex> hold(controlLock_);
    if (IsRunning()) return true;
    httpPort_ = httpPort;
    actionsGo_ = true;
    worker_.Start([this] { UPnPGatewayThread(); });
    return true;
}

void CUPnPGateway::StopUPnPGateway() {
    std::lock_guard<std::mutex> hold(controlLock_);
    worker_.RequestStop();
    if (!worker_.WaitForEnd(std::chrono::milliseconds(kStopWaitMs))) {
        // Ending a thread in the middle of a router action would leave the library's state broken:
        // cut its waits for the router short, wake it again and wait for it.
        if (DebugOn(kDebugErrors))
            DebugPrint("UPnPGateway: the worker did not end within %d ms, waiting\n", kStopWaitMs);
        actionsGo_ = false;
        worker_.RequestStop();
    }
    worker_.Stop();
}

void CUPnPGateway::WakeWorker() {
    if (GMainContext* context = context_.load()) g_main_context_wakeup(context);
}

std::optional<Ipv4Address> CUPnPGateway::WanAddress() const {
    std::lock_guard<std::mutex> hold(finderLock_);
    return finder_ ? finder_->WanAddress() : std::nullopt;
}

QString CUPnPGateway::GatewayAddress() const {
    std::lock_guard<std::mutex> hold(finderLock_);
    return finder_ ? finder_->GatewayAddress() : QString();
}

void CUPnPGateway::UPnPGatewayThread() {
    pthread_setname_np(pthread_self(), kThreadName);
    // Every GUPnP object of the worker belongs to this context, which only this thread iterates.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    context_ = context;
    {
        std::lock_guard<std::mutex> hold(finderLock_);
        finder_ =
            std::make_unique<UPnPFinder>(*this, makeFinder_, localRoute_, computerName_, httpPort_, clock_);
        finder_->SetGatewayCheck(gatewayCheck_);
    }
    adapterSignature_ = adapters_ ? adapters_() : std::string();
    dutiesSinceAdapterCheck_ = 0;
    SetupPortMapping();
    GSource* duty = g_timeout_source_new(kDutyMs);
    g_source_set_callback(
        duty,
        [](gpointer self) -> gboolean {
            static_cast<CUPnPGateway*>(self)->Duty();
            return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(duty, context);
    while (!worker_.StopRequested()) g_main_context_iteration(context, TRUE);
    g_source_destroy(duty);
    g_source_unref(duty);

    PostRun();
    {
        std::lock_guard<std::mutex> hold(finderLock_);
        finder_.reset();
    }
    // The router hears the cancelled event subscriptions (for a moment at most), and GUPnP finishes what
    // the released objects left on the context (closed sockets).
    IterateUntil([] { return EventSubscription::CancelsInFlight() == 0; }, kCancelWaitMs, nullptr);
    while (g_main_context_iteration(context, FALSE)) {
    }
    context_ = nullptr;
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

void CUPnPGateway::Duty() {
    // Router actions wait on this same context; what arrives meanwhile waits for the next duty.
    if (busy_ || worker_.StopRequested()) return;
    busy_ = true;
    finder_->DispatchEvents();
    if (AdaptersChanged()) FollowAdapters();
    if (!finder_->IsAsyncFindRunning()) {
        const uint32_t now = clock_.Ticks();
        if (state_ != UPnPMappingState::Mapped) {
            if (TicksSince(lastAttempt_, now) > kRetryMs) SetupPortMapping();
        } else if (TicksSince(lastAttempt_, now) > kRetryMs) {
            finder_->GetWanStatus();
            lastAttempt_ = clock_.Ticks();
        } else if (checkWanNow_.exchange(false)) {
            finder_->CheckExternalAddress();
        }
    }
    busy_ = false;
    ++dutiesDone_;
}

bool CUPnPGateway::AdaptersChanged() {
    if (!adapters_ || ++dutiesSinceAdapterCheck_ < kAdapterCheckDuties) return false;
    dutiesSinceAdapterCheck_ = 0;
    std::string now = adapters_();
    if (now == adapterSignature_) return false;
    adapterSignature_ = std::move(now);
    return true;
}

void CUPnPGateway::FollowAdapters() {
    if (DebugOn(kDebugEvents)) DebugPrint("UPnPGateway: the network adapters changed, searching again\n");
    // The old control point's sockets may be bound to an address that is gone; its mapping points at
    // it. The new search maps the port for the address this computer has now, and its removal of this
    // computer's earlier mappings takes the stale one away where the router still answers.
    const bool wasMapped = state_ == UPnPMappingState::Mapped;
    finder_->Reset();
    externalAddress_ = Ipv4Address();
    state_ = UPnPMappingState::Failed;
    if (wasMapped) GatewayLost();
    SetupPortMapping();
}

void CUPnPGateway::SetupPortMapping() {
    lastAttempt_ = clock_.Ticks();
    state_ = UPnPMappingState::Idle;
    // Linux has no device host service to start: what the control point needs is an interface to
    // search on and a UPnP context there.
    if (!available_ || !available_() || !finder_->InitFinder()) {
        if (DebugOn(kDebugTraces))
            DebugPrint(
                "UPnP Device Host and SSDP Discovery services are not running, skipping UPnP setup.\n");
        // The state first, so that it reads failed when the report arrives.
        state_ = UPnPMappingState::Failed;
        reports_.OnServicesMissing();
        return;
    }
    if (DebugOn(kDebugTraces)) DebugPrint("Trying to setup port mapping using Control Point UPnP...\n");
    finder_->StartSetupSearch();
}

void CUPnPGateway::PostRun() {
    busy_ = true;
    if (finder_) finder_->PostRun();
    externalAddress_ = Ipv4Address();
    state_ = UPnPMappingState::Idle;
    lastAttempt_ = 0;
    busy_ = false;
    if (DebugOn(kDebugTraces)) DebugPrint("UPnPGateway:PostRun - leave\n");
}

void CUPnPGateway::GatewayLost() {
    reports_.OnGatewayLost();
}

void CUPnPGateway::MappingSucceeded() {
    if (DebugOn(kDebugTraces)) DebugPrint("UPnP port mapping succeeded.\n");
    state_ = UPnPMappingState::Mapped;
    lastAttempt_ = clock_.Ticks();
    checkWanNow_ = false;  // the mapping has just read the external address
    reports_.OnMapped();
}

void CUPnPGateway::MappingFailed() {
    if (DebugOn(kDebugTraces)) DebugPrint("UPnP port mapping failed.\n");
    state_ = UPnPMappingState::Failed;
    lastAttempt_ = clock_.Ticks();
    reports_.OnMappingFailed();
}

void CUPnPGateway::ReportExternalIP(Ipv4Address address) {
    if (address == externalAddress_.load()) return;
    if (DebugOn(kDebugTraces))
        DebugPrint("UPnP gateway device reports external IP address: %s\n", address.Text().c_str());
    AnnounceExternalIP(address);
}

void CUPnPGateway::AnnounceExternalIP(Ipv4Address address) {
    // Every path that announces keeps the record of the last announcement, so that a change back to an
    // earlier address (A, B, A) is announced too.
    externalAddress_ = address;
    reports_.OnExternalAddress(address);
}
