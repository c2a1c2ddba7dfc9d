#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "xmpp/XmppLoginData.h"
#include "xmpp/XmppStatus.h"

class XmppPumpNotify;
struct _xmpp_ctx_t;
struct _xmpp_conn_t;
struct _xmpp_log_t;

// The client side of one sign-in on the XMPP library: connection, TLS, authentication, own presence,
// inbound presence and chat messages. Used on the worker thread only, except ShutdownSocket.
class XmppPump {
public:
    using StatusHandler = std::function<void(const XmppStatus&)>;

    XmppPump(XmppPumpNotify& notify, StatusHandler onStatus);
    ~XmppPump();
    XmppPump(const XmppPump&) = delete;
    XmppPump& operator=(const XmppPump&) = delete;

    // Reports state 1, then starts connecting (state 2); a connection that cannot even start ends in 4.
    void BeginLogin(const XmppLoginData& login);
    // Asks the connection to end and reports 4 at once, unless 4 was the last state reported.
    void EndLogin();
    // Announces our presence and starts listening for the presence of others. Called once the
    // stream is open.
    void StartPresence();
    // Sends a chat message of type "normal"; nothing is reported back.
    void SendChat(const XmppChatMessage& message);
    // Runs the library's events for at most `ms` milliseconds.
    void RunOnce(unsigned long ms);
    // True when no connection is open or being opened.
    bool IsIdle() const;

    XmppState State() const { return state_; }
    // The full JID the server bound, once the stream is open.
    std::string BoundJid() const;

    // Any thread: ends the connection's socket, so that a step that blocks in the library (a TLS
    // handshake towards a silent server) returns and the connection closes.
    void ShutdownSocket();

private:
    static void OnLog(void* self, int level, const char* area, const char* message);
    static void OnConnection(_xmpp_conn_t* conn, int event, int error, void* self);
    static int OnPresence(_xmpp_conn_t* conn, void* stanza, void* self);
    static int OnSocketOptions(_xmpp_conn_t* conn, void* socket);

    void OnClientState(XmppState state);
    void KeepSocket(int fd);
    void ForgetSocket();

    XmppPumpNotify& notify_;
    StatusHandler onStatus_;
    _xmpp_log_t* log_ = nullptr;
    _xmpp_ctx_t* ctx_ = nullptr;
    _xmpp_conn_t* conn_ = nullptr;
    std::atomic<XmppState> state_{XmppState::None};
    std::string password_;  // only to mask it in the library's log

    std::mutex socketLock_;
    int socketCopy_ = -1;  // a duplicate of the connection's socket: stays valid for ShutdownSocket
};
