#include "http/CHttpClientSocket.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/DebugLog.h"
#include "http/Authorization.h"
#include "http/ResponseHeader.h"

CHttpClientSocket::CHttpClientSocket(int fd, PeerAddress peer, ConnectionFolders folders, ConnectionHost& host)
    : fd_(fd), peer_(peer), folders_(std::move(folders)), host_(host) {
    // A receive that waits this long without a byte ends the connection.
    timeval timeout{kReceiveTimeoutMs / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

CHttpClientSocket::~CHttpClientSocket() {
    CloseSocket(false);
    if (uploadFd_ >= 0) ::close(uploadFd_);
    if (!listingFile_.empty()) ::unlink(listingFile_.c_str());
}

void CHttpClientSocket::Run() {
    while (!abort_) {
        const ssize_t received = ::recv(fd_, buffer_.FreeSpace(), buffer_.FreeSpaceSize(), 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            // EAGAIN: the receive time-out ran out.
            if (errno != EAGAIN && errno != EWOULDBLOCK && DebugOn(kDebugErrors))
                DebugPrint("CHttpClientSocket::OnReceve() -- error %d\n", errno);
            break;
        }
        // Zero: the peer closed, or the buffer is full without a complete header.
        if (received == 0) break;
        host_.TouchActiveClient(peer_);
        buffer_.Commit(size_t(received));
        if (!ServeBuffered()) break;
    }
    OnClose();
}

void CHttpClientSocket::Abort() {
    abort_ = true;
    std::lock_guard guard(fdLock_);
    if (!closed_) ::shutdown(fd_, SHUT_RDWR);
}

bool CHttpClientSocket::ServeBuffered() {
    // Requests that arrived together are answered one after the other without waiting for more bytes.
    for (;;) {
        if (request_.method == RequestMethod::kNone) {
            const std::optional<std::string> header = buffer_.TakeHeaderBlock();
            if (!header) return true;
            requestDone_ = false;
            if (header->empty()) continue;
            if (ParseRequest(*header, request_) == ParseOutcome::kNotImplemented) {
                AnswerAndClose(kHttpNotImplemented);
                return false;
            }
            if (!CheckAuthorization() || !MapRequestPath()) return false;
        }
        if (request_.method == RequestMethod::kGet) {
            if (!SendFile()) return false;
        } else if (!ReceiveUpload()) {
            return false;
        }
        if (abort_) return false;
        if (!requestDone_) return true;
    }
}

bool CHttpClientSocket::CheckAuthorization() {
    if (authenticated_) return true;
    const BasicCredentials& credentials = request_.credentials;
    const CredentialCheck check = CheckCredentials(credentials.userName, credentials.password, host_.CurrentAccount());
    if (check == CredentialCheck::kAccepted) {
        host_.AddActiveClient(peer_);
        authenticated_ = true;
        return true;
    }
    if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientSocket: Unauthorized.\n");
    const std::string answer = BuildUnauthorizedResponse(request_.version);
    SendResponse(answer.data(), answer.size());
    request_.keepAlive = false;
    if (check == CredentialCheck::kWrong) host_.RemoveActiveClient(peer_);
    return false;
}

void CHttpClientSocket::AnswerAndClose(HttpStatus status) {
    const std::string header = BuildBareResponseHeader(request_.version, status);
    SendResponse(header.data(), header.size());
    request_.keepAlive = false;
}

ssize_t CHttpClientSocket::SendResponse(const char* bytes, size_t length) {
    if (!bytes || length == 0) {
        if (DebugOn(kDebugErrors)) DebugPrint("CHttpClientSocket::SendResponse (null)%d", 0);
        return 0;
    }
    size_t sent = 0;
    bool retried = false;
    while (sent < length) {
        const ssize_t n = ::send(fd_, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (retried) {
            if (DebugOn(kDebugErrors))
                DebugPrint("CHttpClientSocket::SendResponse %d - send data fail %d.\n", int(length), errno);
            return -1;
        }
        retried = true;
    }
    host_.TouchActiveClient(peer_);
    return ssize_t(sent);
}

void CHttpClientSocket::OnClose() {
    if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientSocket::OnClose - enter.\n");
    CloseSocket(true);
    DeleteDerivedImage();
    if (uploadFd_ >= 0) {
        ::close(uploadFd_);
        uploadFd_ = -1;
    }
    // An unfinished part is useless on its own: the phone sends the file again.
    if (!stagingFile_.empty()) ::unlink(stagingFile_.c_str());
    stagingFile_.clear();
}

void CHttpClientSocket::CloseSocket(bool graceful) {
    std::lock_guard guard(fdLock_);
    if (closed_) return;
    if (graceful) {
        // Finish our side, then drop what the peer already sent: closing with unread bytes would reset the
        // connection and could destroy the answer on its way.
        ::shutdown(fd_, SHUT_WR);
        char discard[4096];
        while (::recv(fd_, discard, sizeof discard, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(fd_);
    closed_ = true;
}
