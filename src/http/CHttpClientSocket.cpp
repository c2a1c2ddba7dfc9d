#include "http/CHttpClientSocket.h"

#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/DebugLog.h"
#include "common/LogText.h"
#include "http/Authorization.h"
#include "http/BrowserPage.h"
#include "http/FileDownload.h"
#include "http/RequestOrigin.h"
#include "http/UrlPath.h"
#include "platform/SystemClock.h"

CHttpClientSocket::CHttpClientSocket(ByteStream& stream, PeerAddress peer, ConnectionFolders folders,
                                     ConnectionHost& host)
    : stream_(stream),
      peer_(peer),
      folders_(std::move(folders)),
      host_(host),
      sender_(stream, abort_, host, peer) {}

CHttpClientSocket::~CHttpClientSocket() {
    upload_.reset();
}

void CHttpClientSocket::Run() {
    NextStep next = NextStep::kNeedBytes;
    while (next != NextStep::kClose && !abort_ && ReceiveMore()) next = ServeBuffered();
    OnClose();
}

void CHttpClientSocket::Abort() {
    {
        std::lock_guard guard(pauseLock_);
        abort_ = true;
    }
    pauseSignal_.notify_all();
    pictureAbort_.Abort();
    stream_.Shutdown();
}

void CHttpClientSocket::Pause(uint32_t ms) {
    std::unique_lock lock(pauseLock_);
    pauseSignal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return abort_.load(); });
}

bool CHttpClientSocket::ReceiveMore() {
    // The bytes that came with an upload's header are stored first; the rest of its body goes straight
    // into the upload's own buffer.
    const bool intoUpload = upload_ && buffer_.Held().empty() && upload_->BodySpaceSize() > 0;
    char* const space = intoUpload ? upload_->BodySpace() : buffer_.FreeSpace();
    const size_t room = intoUpload ? upload_->BodySpaceSize() : buffer_.FreeSpaceSize();
    for (;;) {
        const ssize_t received = stream_.Receive(space, room);
        if (received == -EINTR) continue;
        if (received < 0) {
            // EAGAIN: the receive time-out ran out.
            if (received != -EAGAIN && received != -EWOULDBLOCK && DebugOn(kDebugErrors))
                DebugPrint("CHttpClientSocket::OnReceve() -- error %d\n", int(-received));
            return false;
        }
        // Zero: the peer closed, or the buffer is full without a complete header.
        if (received == 0) return false;
        host_.TouchActiveClient(peer_);
        if (intoUpload)
            upload_->CommitBody(size_t(received));
        else
            buffer_.Commit(size_t(received));
        return true;
    }
}

NextStep CHttpClientSocket::ServeBuffered() {
    // Requests that arrived together are answered one after the other without waiting for more bytes.
    for (;;) {
        const NextStep next = ServeNext();
        if (abort_) return NextStep::kClose;
        if (next != NextStep::kKeepOpen) return next;
    }
}

NextStep CHttpClientSocket::ServeNext() {
    if (upload_) {
        const NextStep next = upload_->Receive(buffer_);
        if (next != NextStep::kNeedBytes) {
            bodyUnread_ = !upload_->BodyReceived();
            upload_->Describe(report_);
            upload_.reset();
            FinishReport(report_.status);
        }
        return next;
    }
    const std::optional<std::string> header = buffer_.TakeHeaderBlock();
    if (!header) return NextStep::kNeedBytes;
    if (header->empty()) return NextStep::kKeepOpen;
    return StartRequest(*header);
}

NextStep CHttpClientSocket::StartRequest(const std::string& header) {
    report_ = RequestReport{};
    report_.address = peer_.address;
    report_.received = WallClockSeconds();
    report_.requestLine = header.substr(0, header.find("\r\n"));
    const ParseOutcome parsed = ParseRequest(header, request_);
    bodyUnread_ = request_.method == RequestMethod::kPost;
    if (parsed == ParseOutcome::kNotImplemented) {
        sender_.AnswerAndClose(request_.version, kHttpNotImplemented);
        FinishReport(kHttpNotImplemented.code);
        return NextStep::kClose;
    }
    report_.user = request_.credentials.userName;
    // Another site's page would upload with the credentials the browser keeps for this server: refused
    // before anything is checked or stored.
    if (request_.method == RequestMethod::kPost && IsForeignOrigin(request_)) {
        sender_.AnswerAndClose(request_.version, kHttpForbidden);
        FinishReport(kHttpForbidden.code);
        return NextStep::kClose;
    }
    if (!CheckAuthorization()) return NextStep::kClose;
    const NextStep next = MapRequestPath();
    if (next == NextStep::kClose) request_.keepAlive = false;
    return next;
}

bool CHttpClientSocket::CheckAuthorization() {
    if (authenticated_) return true;
    const BasicCredentials& credentials = request_.credentials;
    // Guessing is limited per address: this attempt waits for the address's turn before it is checked,
    // and no other address waits for it.
    const bool presented = !credentials.userName.empty() && !credentials.password.empty();
    if (presented) {
        const int32_t turn = host_.LoginTurn(peer_);
        if (turn < 0) {
            if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientSocket: login refused, too many attempts.\n");
            return false;
        }
        Pause(uint32_t(turn));
        if (abort_) {
            host_.LoginAbandoned(peer_);
            return false;
        }
    }
    const CredentialCheck check =
        CheckCredentials(credentials.userName, credentials.password, host_.CurrentAccount());
    if (check == CredentialCheck::kAccepted) {
        host_.LoginAccepted(peer_);
        host_.AddActiveClient(peer_);
        authenticated_ = true;
        return true;
    }
    if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientSocket: Unauthorized.\n");
    if (check == CredentialCheck::kWrong) Pause(host_.LoginFailed(peer_));
    if (abort_) return false;
    sender_.SendResponse(BuildUnauthorizedResponse(request_.version));
    if (check == CredentialCheck::kWrong) {
        host_.RemoveActiveClient(peer_);
        report_.kind = RequestReport::Kind::kLoginFailed;
    }
    FinishReport(kHttpAuthorizationRequired.code);
    return false;
}

NextStep CHttpClientSocket::MapRequestPath() {
    if (DebugOn(kDebugTraces))
        DebugPrint("CHttpClientSocket: \"%s\"\n", DecodeUrlPath(request_.target).c_str());
    const std::optional<std::string> local = MapRequestTarget(folders_.shared, request_.target);
    if (local) report_.path = local->substr(folders_.shared.size());
    if (local && request_.method == RequestMethod::kPost) return StartUpload(*local);
    if (local && BrowserPage::IsPageRequest(request_, *local)) return SendBrowserPage();
    if (local) {
        FileDownload download(request_, sender_);
        if (download.Map(*local, folders_, host_, pictureAbort_)) {
            const NextStep next = download.Send();
            download.Describe(report_);
            FinishReport(report_.status);
            return next;
        }
    }
    // Written whatever the debug level; the path comes from the request, so its control characters are shown
    // escaped rather than sent to the terminal.
    std::fprintf(stderr, "CHttpClientSocket: file is not exist. \"%s\"\n",
                 EscapeControls(local.value_or(request_.target)).c_str());
    sender_.AnswerAndClose(request_.version, kHttpNotFound);
    FinishReport(kHttpNotFound.code);
    return NextStep::kClose;
}

NextStep CHttpClientSocket::SendBrowserPage() {
    const bool sent = sender_.SendResponse(BrowserPage::Response(request_));
    report_.bodyBytes = sent ? int64_t(BrowserPage::Document().size()) : 0;
    FinishReport(kHttpOk.code);
    return sent && request_.keepAlive ? NextStep::kKeepOpen : NextStep::kClose;
}

NextStep CHttpClientSocket::StartUpload(const std::string& localPath) {
    if (const std::optional<HttpStatus> refusal = UploadReceiver::Refusal(request_)) {
        sender_.AnswerAndClose(request_.version, *refusal);
        report_.kind = RequestReport::Kind::kUpload;
        FinishReport(refusal->code);
        return NextStep::kClose;
    }
    upload_ = std::make_unique<UploadReceiver>(request_, localPath, folders_, sender_, host_, abort_);
    // Body bytes that came with the header are stored at once.
    const NextStep next = ServeNext();
    // A client that waits for leave to send its body gets it once the body will be stored; it would
    // otherwise wait a second or so before sending anyway.
    if (next == NextStep::kNeedBytes && request_.expectsContinue && request_.version == "HTTP/1.1")
        sender_.SendResponse(std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
    return next;
}

void CHttpClientSocket::FinishReport(int status) {
    report_.status = status;
    host_.RequestFinished(report_);
}

void CHttpClientSocket::OnClose() {
    if (DebugOn(kDebugTraces)) DebugPrint("CHttpClientSocket::OnClose - enter.\n");
    // A phone whose upload failed while it was still sending (a full disk, a refused part) reads the
    // answer once it has sent its body; it is given a short time to do so.
    using std::chrono::milliseconds;
    if (bodyUnread_ && !abort_)
        stream_.CloseDiscardingInput(milliseconds(1000), milliseconds(5000));
    else
        stream_.Close();
    if (upload_) {
        // The peer went (or the server stopped) in the middle of the body: reported unanswered.
        upload_->Describe(report_);
        upload_.reset();
        FinishReport(0);
    }
}
