#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "http/CHttpClientSocket.h"
#include "http/HttpServerOptions.h"
#include "http/SocketStream.h"

// The thread of one accepted connection. It sets the connection's socket options, serves it, and
// reports its end. Its owner keeps it until it has joined it: a thread is never let go.
class CHttpClientThread {
public:
    using EndHandler = std::function<void(CHttpClientThread*)>;

    // `host` and `ended` must stay usable until the thread has been joined.
    CHttpClientThread(int fd, int receiveTimeoutMs, int sendTimeoutMs, PeerAddress peer,
                      ConnectionFolders folders, ConnectionHost& host, EndHandler ended);
    // Joins the thread, waiting for its end when it is still running.
    ~CHttpClientThread();
    CHttpClientThread(const CHttpClientThread&) = delete;
    CHttpClientThread& operator=(const CHttpClientThread&) = delete;

    // Runs the connection on a thread made by `starter`; throws std::system_error when none can be made.
    void Start(const HttpServerOptions::ThreadStarter& starter);
    // Ends the connection from another thread: a waiting receive or send returns at once.
    void Abort();
    // Waits up to `timeoutMs` for the thread to end; true when it has.
    bool WaitForEnd(int timeoutMs);
    bool HasEnded();
    // Waits for the thread to end, however long that takes, and joins it.
    void Join();

    const PeerAddress& Peer() const { return peer_; }

private:
    void Run();
    void InitInstance();

    PeerAddress peer_;
    int fd_;
    int sendTimeoutMs_;
    SocketStream stream_;
    CHttpClientSocket socket_;
    EndHandler ended_;
    std::thread thread_;
    std::mutex endLock_;
    std::condition_variable endSignal_;
    bool hasEnded_ = false;
    pid_t tid_ = 0;
};
