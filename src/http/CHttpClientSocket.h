#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "http/ConnectionHost.h"
#include "http/RequestBuffer.h"
#include "http/RequestParser.h"
#include "http/ResponseHeader.h"

// One HTTP connection, served with blocking calls on its own thread: collects each request header,
// checks the credentials, maps the target to a file and answers it; keeps the connection open between
// requests while the peer asks for keep-alive.
class CHttpClientSocket {
public:
    static constexpr int kReceiveTimeoutMs = 10000;

    CHttpClientSocket(int fd, PeerAddress peer, ConnectionFolders folders, ConnectionHost& host);
    ~CHttpClientSocket();
    CHttpClientSocket(const CHttpClientSocket&) = delete;
    CHttpClientSocket& operator=(const CHttpClientSocket&) = delete;

    // Serves requests until the connection ends, then closes it.
    void Run();
    // From another thread: ends the connection; a receive or send that waits returns at once.
    void Abort();

    // Sends all bytes (one more try after a failure); the count sent, 0 for nothing to send, -1 on failure.
    ssize_t SendResponse(const char* bytes, size_t length);

private:
    // Handles the requests complete in the buffer; false when the connection must close.
    bool ServeBuffered();
    bool CheckAuthorization();
    bool MapRequestPath();
    // GET: answers with the file at localPath_; false when the connection must close.
    bool SendFile();
    bool SendBody(int file, int64_t offset, int64_t length);
    // Points localPath_ at a generated listing or picture when the target asks for one.
    void MapGeneratedFile();
    bool PrepareUpload(const std::string& localPath);
    // POST: stores the body bytes held; false when the connection must close (done or failed).
    bool ReceiveUpload();
    bool OpenStagingFile();
    bool FinishUpload();
    void DeleteDerivedImage();
    bool SendSmallBody(const std::string& header, int file, int64_t offset, int64_t length);
    // Answers with a header that has no optional field and closes afterwards.
    void AnswerAndClose(HttpStatus status);
    void OnClose();
    void CloseSocket(bool graceful);

    int fd_;
    std::mutex fdLock_;  // the descriptor is not reused while another thread may shut it down
    bool closed_ = false;
    PeerAddress peer_;
    ConnectionFolders folders_;
    ConnectionHost& host_;
    std::atomic<bool> abort_{false};

    RequestBuffer buffer_;
    RequestState request_;
    bool authenticated_ = false;
    bool requestDone_ = false;
    std::string localPath_;
    std::string contentType_;

    std::string listingFile_;   // the connection's listing file, reused by every listing
    std::string derivedFile_;   // the picture made for the current request
    std::string uploadTarget_;
    std::string stagingFile_;   // named while an upload part is unfinished
    int uploadFd_ = -1;
    int64_t uploaded_ = 0;
    int64_t writtenBack_ = 0;  // bytes whose write-back to disk has been started
};
