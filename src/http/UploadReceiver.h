#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/ConnectionHost.h"
#include "http/NextStep.h"
#include "http/RequestBuffer.h"
#include "http/RequestParser.h"
#include "http/RequestReport.h"
#include "http/ResponseSender.h"
#include "http/StagingFile.h"

// One POST: a file, or one ranged part of it, arrives in the staging folder. A whole file moves to its
// name in the shared folder when it has arrived; a ranged file when its parts, in whatever order and
// across restarts of the program, have brought every byte. The part that ends at the file's last byte is
// answered once the file is in place: the phone takes that answer as "file done".
class UploadReceiver {
public:
    // The answer for a request that cannot be stored at all, or nothing when it can: a body without a
    // length, or a range that does not lie within its total size.
    static std::optional<HttpStatus> Refusal(const RequestState& request);

    // `request` is one Refusal() let through; `target` is its mapped local path. `abort` ends the wait of
    // the file's last part for the others.
    UploadReceiver(const RequestState& request, std::string target, const ConnectionFolders& folders,
                   ResponseSender& sender, ConnectionHost& host, const std::atomic<bool>& abort);
    // Releases the staging file. An unfinished whole file is deleted; a ranged file keeps every part
    // recorded so far, so the phone can send the broken part again, now or after a restart.
    ~UploadReceiver();
    UploadReceiver(const UploadReceiver&) = delete;
    UploadReceiver& operator=(const UploadReceiver&) = delete;

    // Stores the body bytes held in `buffer` and those committed to BodySpace(), and drops them;
    // kNeedBytes while more of the body is due, kClose once the request has been answered.
    NextStep Receive(RequestBuffer& buffer);
    // Once the bytes that came with the header are stored, the rest of the body is received straight
    // into this buffer of the upload's own: far fewer receives and writes than through the header buffer.
    // Empty when the request cannot be stored.
    char* BodySpace() { return body_.get(); }
    size_t BodySpaceSize() const { return bodySize_; }
    void CommitBody(size_t count) { bodyHeld_ = std::min(count, bodySize_); }
    // Every byte of the body this request stores has been received.
    bool BodyReceived() const { return uploaded_ >= Due(); }
    // The answer given (0 while none), the file's total size and whether the file is now in place.
    void Describe(RequestReport& report) const;

private:
    bool OpenStagingFile();
    bool HasRoomFor(int64_t size) const;
    bool StoreDue(std::string_view bytes);
    bool Store(std::string_view bytes);
    // The body bytes this request stores: its length, and for a part no more than the range holds.
    int64_t Due() const;
    bool IsComplete() const;
    NextStep Finish();
    NextStep FinishPart();
    bool MoveIntoPlace();
    void Published();
    NextStep Fail();
    NextStep Answer(HttpStatus status);
    int64_t Base() const { return request_.rangePresent ? request_.rangeStart : 0; }
    int64_t FileSize() const { return request_.rangePresent ? request_.totalSize : request_.contentLength; }

    const RequestState request_;
    const std::string target_;
    const std::string sharedFolder_;
    ResponseSender& sender_;
    ConnectionHost& host_;
    const std::atomic<bool>& abort_;
    const std::chrono::milliseconds lastPartWait_;
    std::unique_ptr<StagingFile> staging_;  // held while the part is unfinished
    bool opened_ = false;
    int64_t uploaded_ = 0;
    int64_t writtenBack_ = 0;  // bytes whose write-back to disk has been started
    int status_ = 0;           // the answer sent
    bool moved_ = false;       // the whole file is in place
    std::unique_ptr<char[]> body_;
    size_t bodySize_ = 0;
    size_t bodyHeld_ = 0;
};
