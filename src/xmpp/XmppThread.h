#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/WorkerThread.h"
#include "xmpp/ThreadWake.h"
#include "xmpp/XmppLoginData.h"
#include "xmpp/XmppPumpNotify.h"
#include "xmpp/XmppReports.h"
#include "xmpp/XmppStatus.h"

class XmppPump;
class XmppWatchdog;

// One sign-in on a thread of its own. The owner posts login, disconnect and chat messages; the worker
// reports every state change and the presence of other resources to its XmppReports. A worker signs in
// once: a retry is a new worker.
class XmppThread : public XmppPumpNotify {
public:
    static constexpr std::chrono::milliseconds kLoginLimit{20000};

    explicit XmppThread(std::chrono::milliseconds loginLimit = kLoginLimit);
    ~XmppThread() override;
    XmppThread(const XmppThread&) = delete;
    XmppThread& operator=(const XmppThread&) = delete;

    // False when the worker was started already.
    bool Start();
    // Where the reports go from now on; none: they are dropped.
    void SetReports(XmppReports* reports);
    void Login(const XmppLoginData& login);
    void Disconnect();
    void SendChat(const std::string& to, const std::string& text);
    // Ends the worker: a disconnect posted before is handled first, a connection still being opened
    // is cut off. Waits for the thread.
    void Stop() { worker_.Stop(); }

    // The last state the pump reported; readable from any thread.
    XmppState State() const { return state_; }
    // The full JID the server bound when the stream opened; empty before.
    std::string BoundJid() const;

private:
    enum MessageId : int { kLogin = 1, kDisconnect = 2, kSendChat = 3 };
    struct Message {
        MessageId id;
        XmppLoginData login;
        XmppChatMessage chat;
    };

    void Post(Message message);
    // Ends any wait of the worker: the queue's, the library's select, a handshake blocked in the library.
    void Wake();
    void Run();
    void Handle(const Message& message);
    void Linger();
    void OnStateChange(XmppState state) override;
    void OnStatus(const XmppStatus& status);
    XmppReports* Reports() const;

    std::chrono::milliseconds loginLimit_;
    std::unique_ptr<XmppPump> pump_;
    std::unique_ptr<XmppWatchdog> watchdog_;
    std::atomic<XmppState> state_{XmppState::None};

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable posted_;
    std::deque<Message> queue_;
    XmppReports* reports_ = nullptr;
    std::string boundJid_;
    ThreadWake wake_;      // cuts the library's wait short when a message is posted
    WorkerThread worker_;  // last: the worker ends before the members it uses go
};
