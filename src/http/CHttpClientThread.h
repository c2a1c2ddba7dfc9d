#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "http/CHttpClientSocket.h"

// The thread of one accepted connection. It sets the connection's socket options, serves it, and
// reports its end; the server joins it (or, when it does not end in time, lets it go).
class CHttpClientThread : public std::enable_shared_from_this<CHttpClientThread> {
public:
    using EndHandler = std::function<void(CHttpClientThread*)>;

    CHttpClientThread(int fd, PeerAddress peer, ConnectionFolders folders, ConnectionHost& host, EndHandler ended);
    ~CHttpClientThread();

    void Start();
    // Ends the connection from another thread: a waiting receive or send returns at once.
    void Abort();
    // Waits up to `timeoutMs` for the thread to end; true when it has.
    bool WaitForEnd(int timeoutMs);
    // Releases the thread: joined when it has ended, let go otherwise.
    void Release();

    const PeerAddress& Peer() const { return peer_; }

private:
    void Run();
    void InitInstance();

    PeerAddress peer_;
    CHttpClientSocket socket_;
    int fd_;
    EndHandler ended_;
    std::thread thread_;
    std::mutex endLock_;
    std::condition_variable endSignal_;
    bool hasEnded_ = false;
    pid_t tid_ = 0;
};
