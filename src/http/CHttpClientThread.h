#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "http/CHttpClientSocket.h"
#include "http/HttpServerOptions.h"
#include "http/SocketStream.h"
#include "platform/WorkerThread.h"

// The thread of one accepted connection. It sets the connection's socket options, serves it, and
// reports its end. Its owner keeps it until it has joined it: a thread is never let go.
class CHttpClientThread {
public:
    using EndHandler = std::function<void(CHttpClientThread*)>;

    // `host` and `ended` must stay usable until the thread has been joined.
    CHttpClientThread(int fd, int receiveTimeoutMs, int sendTimeoutMs, PeerAddress peer,
                      ConnectionFolders folders, ConnectionHost& host, EndHandler ended);
    // Stops the thread (see Stop).
    ~CHttpClientThread() = default;
    CHttpClientThread(const CHttpClientThread&) = delete;
    CHttpClientThread& operator=(const CHttpClientThread&) = delete;

    // Runs the connection on a thread made by `starter`; throws std::system_error when none can be made.
    void Start(const HttpServerOptions::ThreadStarter& starter);
    // Ends the connection from another thread: a waiting receive or send returns at once, and the
    // thread's priority is raised so that it ends soon. Returns at once.
    void RequestStop() { worker_.RequestStop(); }
    // RequestStop, then waits for the thread to end, however long that takes, and joins it.
    void Stop() { worker_.Stop(); }
    // Waits up to `limit` for the thread to end; true when it has.
    bool WaitForEnd(std::chrono::milliseconds limit) const { return worker_.WaitForEnd(limit); }
    bool HasEnded() const { return worker_.HasEnded(); }

    const PeerAddress& Peer() const { return peer_; }

private:
    void Run();
    void InitInstance();
    void Wake();

    PeerAddress peer_;
    int fd_;
    int sendTimeoutMs_;
    SocketStream stream_;
    CHttpClientSocket socket_;
    std::mutex tidLock_;
    pid_t tid_ = 0;        // while the connection is served
    WorkerThread worker_;  // last: the thread ends before the members it uses go
};
