#include "xmpp/XmppPump.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strophe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <mutex>

#include "common/DebugLog.h"
#include "platform/SystemClock.h"
#include "xmpp/XmppLogFilter.h"
#include "xmpp/XmppPresence.h"
#include "xmpp/XmppPumpNotify.h"

namespace {

// A dead server or path is noticed within about 90 s: keepalive probes after 60 s of silence, and
// unacknowledged data gives up after the same time.
constexpr int kKeepIdleSeconds = 60;
// 60 s of silence plus 3 probes 10 s apart make 90 s, the same as kUserTimeoutMs; change them
// together.
constexpr int kKeepIntervalSeconds = 10;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 90000;

// Negative, so that a server does not route messages addressed to the bare JID to this resource.
constexpr int kOwnPriority = -31;
constexpr const char* kOwnStatus = "1";

// The pump whose connection is being opened on this thread: the socket-option callback carries no
// user data, and each worker thread has one pump.
thread_local XmppPump* connectingPump = nullptr;

// Info and debug messages of the library both count as traces.
DebugDetail DetailFor(int level) {
    switch (level) {
        case XMPP_LEVEL_ERROR:
            return kDebugErrors;
        case XMPP_LEVEL_WARN:
            return kDebugEvents;
        default:
            return kDebugTraces;
    }
}

// Copies a string the library allocated and gives it back to the context's allocator; null becomes
// an empty string.
std::string TakeString(xmpp_ctx_t* ctx, char* text) {
    std::string result = text ? text : "";
    if (text) xmpp_free(ctx, text);
    return result;
}

// The returned pointer points into `holder`, so it is valid only while the caller keeps `holder`
// alive and unchanged. A missing child gives null, an empty child gives "".
const char* ChildText(xmpp_stanza_t* stanza, const char* name, std::string& holder, bool& present) {
    xmpp_stanza_t* child = xmpp_stanza_get_child_by_name(stanza, name);
    present = child != nullptr;
    if (!child) return nullptr;
    char* text = xmpp_stanza_get_text(child);
    holder = TakeString(xmpp_stanza_get_context(stanza), text);
    return holder.c_str();
}

// The caller owns the returned element. The last argument 0 hands `content` over to `element`
// without a further reference, so it must not be released here.
xmpp_stanza_t* TextElement(xmpp_ctx_t* ctx, const char* name, const std::string& text) {
    xmpp_stanza_t* element = xmpp_stanza_new(ctx);
    xmpp_stanza_set_name(element, name);
    xmpp_stanza_t* content = xmpp_stanza_new(ctx);
    xmpp_stanza_set_text(content, text.c_str());
    xmpp_stanza_add_child_ex(element, content, 0);
    return element;
}

std::string RandomId(xmpp_ctx_t* ctx) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<unsigned char, 16> bytes{};
    xmpp_rand_t* random = xmpp_rand_new(ctx);
    xmpp_rand_bytes(random, bytes.data(), bytes.size());
    xmpp_rand_free(ctx, random);
    std::string id;
    // The low six bits give an index from 0 to 63, which fits the 64 characters exactly; 16 bytes
    // make an id of 16 characters, each equally likely.
    for (unsigned char byte : bytes) id += kAlphabet[byte & 0x3f];
    return id;
}

}  // namespace

XmppPump::XmppPump(XmppPumpNotify& notify, StatusHandler onStatus)
    : notify_(notify), onStatus_(std::move(onStatus)) {
    // The library's initialisation is global to the process, while several pumps may be created on
    // different threads.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmpp_initialize(); });
    // The context keeps a pointer to this log object, so it is created before the context and
    // deleted after it.
    log_ = new xmpp_log_t{};
    log_->handler = [](void* self, xmpp_log_level_t level, const char* area, const char* message) {
        OnLog(self, level, area, message);
    };
    log_->userdata = this;
    ctx_ = xmpp_ctx_new(nullptr, log_);
    conn_ = xmpp_conn_new(ctx_);
}

XmppPump::~XmppPump() {
    // The connection belongs to the context and the context uses the log, so they go in this
    // order. password_ is still alive here to mask whatever the library logs meanwhile.
    xmpp_conn_release(conn_);
    xmpp_ctx_free(ctx_);
    delete log_;
    ForgetSocket();
}

void XmppPump::OnLog(void* self, int level, const char* area, const char* message) {
    const DebugDetail detail = DetailFor(level);
    // Checked first, so that the masking is done only for text that will be printed.
    if (!DebugOn(detail)) return;
    const auto* pump = static_cast<XmppPump*>(self);
    const std::string text = RedactXmppLog(message ? message : "", pump->password_);
    DebugPrint("xmpp %s: %s\n", area ? area : "", text.c_str());
}

void XmppPump::BeginLogin(const XmppLoginData& login) {
    if (state_ != XmppState::Start) OnClientState(XmppState::Start);
    if (!xmpp_conn_is_disconnected(conn_)) return;
    password_ = login.password;
    const std::string jid = login.user + "@" + login.host + "/" + login.resource;
    xmpp_conn_set_jid(conn_, jid.c_str());
    xmpp_conn_set_pass(conn_, login.password.c_str());
    xmpp_conn_set_flags(conn_, XMPP_CONN_FLAG_MANDATORY_TLS);
    if (!login.caFile.empty()) xmpp_conn_set_cafile(conn_, login.caFile.c_str());
    xmpp_conn_set_sockopt_callback(conn_, &XmppPump::OnSocketOptions);
    connectingPump = this;
    const int result = xmpp_connect_client(
        conn_, login.serverHost.empty() ? nullptr : login.serverHost.c_str(), login.serverPort,
        [](xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t*, void* self) {
            OnConnection(conn, event, error, self);
        },
        this);
    OnClientState(result == XMPP_EOK ? XmppState::Opening : XmppState::Closed);
}

void XmppPump::EndLogin() {
    if (!xmpp_conn_is_disconnected(conn_)) xmpp_disconnect(conn_);
    if (state_ != XmppState::Closed) OnClientState(XmppState::Closed);
}

void XmppPump::OnConnection(xmpp_conn_t*, int event, int error, void* self) {
    auto* pump = static_cast<XmppPump*>(self);
    if (event == XMPP_CONN_CONNECT) {
        pump->OnClientState(XmppState::Open);
        return;
    }
    if (DebugOn(kDebugTraces)) DebugPrint("XmppPump: connection ended %d\n", error);
    pump->ForgetSocket();
    pump->OnClientState(XmppState::Closed);
}

void XmppPump::OnClientState(XmppState state) {
    if (state == state_) return;
    state_ = state;
    notify_.OnStateChange(state);
}

void XmppPump::StartPresence() {
    xmpp_handler_add(
        conn_,
        [](xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* self) { return OnPresence(conn, stanza, self); },
        nullptr, "presence", nullptr, this);

    xmpp_stanza_t* presence = xmpp_presence_new(ctx_);
    xmpp_stanza_add_child_ex(presence, TextElement(ctx_, "status", kOwnStatus), 0);
    xmpp_stanza_add_child_ex(presence, TextElement(ctx_, "priority", std::to_string(kOwnPriority)), 0);
    xmpp_stanza_t* delay = xmpp_stanza_new(ctx_);
    xmpp_stanza_set_name(delay, "x");
    xmpp_stanza_set_ns(delay, "jabber:x:delay");
    xmpp_stanza_set_attribute(delay, "stamp", DelayStamp(WallClockSeconds()).c_str());
    xmpp_stanza_add_child_ex(presence, delay, 0);
    xmpp_send(conn_, presence);
    xmpp_stanza_release(presence);
}

int XmppPump::OnPresence(xmpp_conn_t*, void* stanzaPointer, void* self) {
    auto* pump = static_cast<XmppPump*>(self);
    auto* stanza = static_cast<xmpp_stanza_t*>(stanzaPointer);
    // One holder for each text: `fields` keeps pointers into these strings until PresenceStatus
    // has copied what it needs.
    std::string show, priority, status;
    bool present = false;
    PresenceFields fields;
    const char* from = xmpp_stanza_get_from(stanza);
    fields.from = from ? from : "";
    fields.type = xmpp_stanza_get_type(stanza);
    fields.show = ChildText(stanza, "show", show, present);
    fields.priority = ChildText(stanza, "priority", priority, present);
    fields.status = ChildText(stanza, "status", status, present);
    if (auto parsed = PresenceStatus(fields); parsed && pump->onStatus_) pump->onStatus_(*parsed);
    return 1;  // keep listening
}

void XmppPump::SendChat(const XmppChatMessage& message) {
    // Each message gets a fresh random id. The stanza is still ours after xmpp_send and is
    // released below.
    xmpp_stanza_t* stanza = xmpp_message_new(ctx_, "normal", message.to.c_str(), RandomId(ctx_).c_str());
    xmpp_stanza_set_ns(stanza, "jabber:client");
    xmpp_message_set_body(stanza, message.text.c_str());
    xmpp_send(conn_, stanza);
    xmpp_stanza_release(stanza);
}

void XmppPump::RunOnce(unsigned long ms) {
    xmpp_run_once(ctx_, ms);
}

bool XmppPump::IsIdle() const {
    return xmpp_conn_is_disconnected(conn_);
}

std::string XmppPump::BoundJid() const {
    const char* jid = xmpp_conn_get_bound_jid(conn_);
    return jid ? jid : "";
}

int XmppPump::OnSocketOptions(xmpp_conn_t*, void* socket) {
    // The library passes a pointer to its descriptor, not the descriptor itself.
    const int fd = *static_cast<int*>(socket);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
    if (connectingPump) connectingPump->KeepSocket(fd);
    return 0;
}

void XmppPump::KeepSocket(int fd) {
    std::lock_guard guard(socketLock_);
    // A new socket replaces the previous one, so at most one duplicate is held.
    if (socketCopy_ >= 0) ::close(socketCopy_);
    // A duplicate keeps its number when the library closes its own descriptor, so ShutdownSocket
    // cannot hit an unrelated file that reused the number. A failure gives -1, which reads as no
    // socket.
    socketCopy_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void XmppPump::ForgetSocket() {
    std::lock_guard guard(socketLock_);
    if (socketCopy_ >= 0) ::close(socketCopy_);
    socketCopy_ = -1;
}

void XmppPump::ShutdownSocket() {
    std::lock_guard guard(socketLock_);
    // shutdown acts on the connection shared by both descriptors, so it also ends a read blocked
    // on the library's one. The duplicate stays open until ForgetSocket; the lock keeps it from
    // being closed in between.
    if (socketCopy_ >= 0) ::shutdown(socketCopy_, SHUT_RDWR);
}
