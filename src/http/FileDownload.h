#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/ConnectionHost.h"
#include "http/NextStep.h"
#include "http/RequestParser.h"
#include "http/RequestReport.h"
#include "http/ResponseSender.h"

// One GET: finds the file that answers it (a file of the shared folder, a listing, or a picture made
// for the request) and sends it whole, as a range, or as "not modified".
class FileDownload {
public:
    FileDownload(const RequestState& request, ResponseSender& sender);
    // The picture made for this request is deleted once its answer has gone.
    ~FileDownload();
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;

    // Points the download at `localPath`, or at what it generates (a listing, built in memory, or a
    // picture); false when that does not exist. `pictureAbort` stops a picture being made for it.
    bool Map(const std::string& localPath, const ConnectionFolders& folders, ConnectionHost& host,
             PictureAbort& pictureAbort);
    // Answers the request; kKeepOpen when the connection may serve another one.
    NextStep Send();
    // What was answered: kind, status, body bytes, range and size, into `report`.
    void Describe(RequestReport& report) const;

private:
    void MapListing(const std::string& folder, const ConnectionFolders& folders);
    void MapDerivedImage(const ConnectionFolders& folders, ConnectionHost& host, PictureAbort& pictureAbort);
    NextStep NotFound();
    NextStep SendListing();
    // Small bodies go out in one call together with their header.
    bool SendSmallBody(const std::string& header, int file, int64_t offset, int64_t length);

    const RequestState& request_;
    ResponseSender& sender_;
    bool keepAlive_;
    std::string localPath_;
    std::string contentType_;
    int file_ = -1;                       // the file to send, opened by Map()
    std::string derivedFile_;             // a picture made for this request alone, deleted afterwards
    bool derived_ = false;                // a picture made for the request, fresh or kept from before
    std::optional<std::string> listing_;  // the listing's text
    unsigned long long listingFolderId_ = 0;

    RequestReport::Kind kind_ = RequestReport::Kind::kDownload;
    int status_ = 0;
    int64_t bodyBytes_ = 0;
    int64_t fileSize_ = 0;
    bool whole_ = false;
};
