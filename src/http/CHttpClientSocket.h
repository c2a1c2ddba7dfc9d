#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "http/ByteStream.h"
#include "http/ConnectionHost.h"
#include "http/NextStep.h"
#include "http/PictureAbort.h"
#include "http/RequestBuffer.h"
#include "http/RequestParser.h"
#include "http/RequestReport.h"
#include "http/ResponseSender.h"
#include "http/UploadReceiver.h"

// One HTTP connection, served with blocking calls on its own thread: collects each request header,
// checks the credentials, maps the target to a file and answers it (FileDownload) or stores the body
// (UploadReceiver); keeps the connection open between requests while the peer asks for keep-alive.
class CHttpClientSocket {
public:
    CHttpClientSocket(ByteStream& stream, PeerAddress peer, ConnectionFolders folders, ConnectionHost& host);
    ~CHttpClientSocket();
    CHttpClientSocket(const CHttpClientSocket&) = delete;
    CHttpClientSocket& operator=(const CHttpClientSocket&) = delete;

    // Serves requests until the connection ends, then closes it.
    void Run();
    // From another thread: ends the connection; a receive or send that waits returns at once.
    void Abort();

private:
    // Receives into the buffer; false when the connection ends (peer closed, time-out, error, no room).
    bool ReceiveMore();
    // Handles the requests complete in the buffer, one after the other.
    NextStep ServeBuffered();
    NextStep ServeNext();
    NextStep StartRequest(const std::string& header);
    bool CheckAuthorization();
    // Waits `ms` milliseconds, or until the connection is aborted.
    void Pause(uint32_t ms);
    NextStep MapRequestPath();
    NextStep StartUpload(const std::string& localPath);
    NextStep SendBrowserPage();
    void OnClose();
    // Hands the finished request's report to the host.
    void FinishReport(int status);

    ByteStream& stream_;
    PeerAddress peer_;
    ConnectionFolders folders_;
    ConnectionHost& host_;
    std::atomic<bool> abort_{false};
    PictureAbort pictureAbort_;  // set with abort_: stops a picture being made
    std::mutex pauseLock_;
    std::condition_variable pauseSignal_;
    ResponseSender sender_;

    RequestBuffer buffer_;
    RequestState request_;
    bool authenticated_ = false;
    std::unique_ptr<UploadReceiver> upload_;  // the POST whose body is arriving
    bool bodyUnread_ = false;                 // the peer may still be sending the body of a POST
    RequestReport report_;                    // the request being served
};
