#include "xmpp/XmppThread.h"

#include "common/DebugLog.h"
#include "platform/SystemClock.h"
#include "xmpp/XmppPump.h"
#include "xmpp/XmppWatchdog.h"

namespace {

// The longest wait on the library's sockets: a posted message wakes the wait at once (ThreadWake), and
// this bounds the rare case of one posted just before the wait began.
constexpr unsigned long kPollMs = 50;
// How long a stopping worker lets a disconnect finish its goodbye to the server.
constexpr auto kLingerLimit = std::chrono::milliseconds(500);

}  // namespace

XmppThread::XmppThread(std::chrono::milliseconds loginLimit)
    : loginLimit_(loginLimit),
      pump_(std::make_unique<XmppPump>(*this, [this](const XmppStatus& status) { OnStatus(status); })),
      watchdog_(std::make_unique<XmppWatchdog>([this] {
          if (DebugOn(kDebugErrors)) DebugPrint("XmppThread: login did not finish in time\n");
          pump_->ShutdownSocket();
      })),
      worker_([this] { Wake(); }) {}

XmppThread::~XmppThread() {
    // The worker uses the watchdog, and the watchdog's action uses the pump, so they end in this
    // order.
    Stop();
    watchdog_.reset();
}

bool XmppThread::Start() {
    if (worker_.IsRunning()) return false;
    worker_.Start([this] { Run(); });
    return true;
}

void XmppThread::SetReports(XmppReports* reports) {
    std::lock_guard guard(lock_);
    reports_ = reports;
}

XmppReports* XmppThread::Reports() const {
    std::lock_guard guard(lock_);
    return reports_;
}

void XmppThread::Login(const XmppLoginData& login) {
    Post(Message{kLogin, login, {}});
}

void XmppThread::Disconnect() {
    Post(Message{kDisconnect, {}, {}});
}

void XmppThread::SendChat(const std::string& to, const std::string& text) {
    Post(Message{kSendChat, {}, XmppChatMessage{to, text}});
}

void XmppThread::Post(Message message) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(message));
    }
    // The worker waits either on the queue or inside the library, and the poster cannot tell
    // which, so both are woken.
    posted_.notify_all();
    wake_.Wake();
}

void XmppThread::Wake() {
    // Taking the queue's lock orders the stop flag before the worker's next look at it.
    { std::lock_guard guard(lock_); }
    posted_.notify_all();
    wake_.Wake();
    // A handshake blocked in the library would keep the thread from ever seeing the request.
    if (state_ != XmppState::Open) pump_->ShutdownSocket();
}

std::string XmppThread::BoundJid() const {
    std::lock_guard guard(lock_);
    return boundJid_;
}

void XmppThread::Run() {
    wake_.Arm();
    for (;;) {
        std::deque<Message> batch;
        {
            std::unique_lock guard(lock_);
            // Without a connection there is nothing to wait on but the queue.
            if (pump_->IsIdle())
                posted_.wait(guard, [this] { return worker_.StopRequested() || !queue_.empty(); });
            batch.swap(queue_);
        }
        for (const Message& message : batch) Handle(message);
        {
            std::lock_guard guard(lock_);
            if (worker_.StopRequested() && queue_.empty()) break;
        }
        if (!pump_->IsIdle()) pump_->RunOnce(kPollMs);
    }
    Linger();
    wake_.Disarm();
}

void XmppThread::Linger() {
    const Deadline end(kLingerLimit);
    while (!pump_->IsIdle() && !end.Passed()) pump_->RunOnce(20);
    if (pump_->IsIdle()) return;
    pump_->ShutdownSocket();
    while (!pump_->IsIdle()) pump_->RunOnce(20);
}

void XmppThread::Handle(const Message& message) {
    switch (message.id) {
        case kLogin:
            // Armed before the login starts: a connection that fails at once reports closed inside
            // BeginLogin, and its Disarm must come after this Arm.
            watchdog_->Arm(loginLimit_);
            pump_->BeginLogin(message.login);
            break;
        case kDisconnect:
            pump_->EndLogin();
            break;
        case kSendChat:
            pump_->SendChat(message.chat);
            break;
    }
}

void XmppThread::OnStateChange(XmppState state) {
    state_ = state;
    if (state == XmppState::Open || state == XmppState::Closed) watchdog_->Disarm();
    if (state == XmppState::Open) {
        {
            std::lock_guard guard(lock_);
            boundJid_ = pump_->BoundJid();
        }
        pump_->StartPresence();
    }
    if (XmppReports* reports = Reports()) reports->OnState(state);
}

void XmppThread::OnStatus(const XmppStatus& status) {
    if (XmppReports* reports = Reports()) reports->OnPresence(status);
}
