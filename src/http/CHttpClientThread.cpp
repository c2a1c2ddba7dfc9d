/*
 * Serves one accepted connection on its own worker thread: raises the thread's priority, sets the
 * socket options, then handles requests until the connection ends. A stop arrives from another
 * thread through Wake, which aborts the socket and hurries the worker along. Both sides share tid_
 * under tidLock_.
 */
#include "http/CHttpClientThread.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/DebugLog.h"
#include "platform/ThreadPriority.h"

namespace {

// 262144 bytes; Linux doubles the size asked for, so the trace in InitInstance can show 524288, or
// less under a lower system limit.
constexpr int kReceiveBuffer = 0x40000;

int GetIntOption(int fd, int level, int name) {
    // Stays 0 when the query fails, and the trace then shows 0.
    int value = 0;
    socklen_t size = sizeof value;
    ::getsockopt(fd, level, name, &value, &size);
    return value;
}

}  // namespace

CHttpClientThread::CHttpClientThread(int fd, int receiveTimeoutMs, int sendTimeoutMs, PeerAddress peer,
                                     ConnectionFolders folders, ConnectionHost& host, EndHandler ended)
    : peer_(peer),
      fd_(fd),
      sendTimeoutMs_(sendTimeoutMs),
      stream_(fd, receiveTimeoutMs, sendTimeoutMs),
      socket_(stream_, peer, std::move(folders), host),
      worker_([this] { Wake(); },
              [this, ended = std::move(ended)] {
                  if (ended) ended(this);
              }) {}

void CHttpClientThread::Start(const HttpServerOptions::ThreadStarter& starter) {
    worker_.Start([this] { Run(); }, starter);
}

void CHttpClientThread::Run() {
    {
        std::lock_guard guard(tidLock_);
        tid_ = ::gettid();
    }
    SetCurrentThreadPriority(ThreadPriority::AboveNormal);
    InitInstance();
    socket_.Run();
    if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientThread::ExitInstance %d leave\n", int(::gettid()));
    std::lock_guard guard(tidLock_);
    // Cleared under the lock, so a late Wake cannot raise the priority of another thread that has
    // since been given this id.
    tid_ = 0;
}

void CHttpClientThread::InitInstance() {
    if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientThread::InitInstance - %d\n", int(::gettid()));
    // The send buffer is left to the kernel's auto-tuning: a fixed small one holds less than one
    // loopback segment, and each segment then waits for the peer's delayed acknowledgement.
    const int receiveBuffer = kReceiveBuffer, noDelay = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    if (DebugOn(kDebugTraces))
        DebugPrint("Socket RCVBUF %d, SNDBUF %d, timeout %d\n", GetIntOption(fd_, SOL_SOCKET, SO_RCVBUF),
                   GetIntOption(fd_, SOL_SOCKET, SO_SNDBUF), sendTimeoutMs_ / 1000);
}

void CHttpClientThread::Wake() {
    // Needs no thread id, so it also ends a worker that has not stored its own yet.
    socket_.Abort();
    std::lock_guard guard(tidLock_);
    if (tid_) SetThreadPriority(tid_, ThreadPriority::Highest);
}
