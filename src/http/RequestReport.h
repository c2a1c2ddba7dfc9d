#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// What one request did, reported by its connection once it has been answered: the access log's line
// and the owner's activity rows are made of it.
struct RequestReport {
    enum class Kind {
        kOther,        // refused before a file was chosen, or not found
        kLoginFailed,  // wrong credentials
        kListing,      // a folder's listing
        kThumbnail,    // a picture made from a ".thumbnail" path
        kDownload,     // a file of the shared folder, or a scaled picture
        kUpload,       // a POST
    };

    uint32_t address = 0;      // the phone's IPv4 address, network byte order
    std::string user;          // the login name the request carried; empty when none
    std::time_t received = 0;  // when the request's header was complete
    std::string requestLine;   // as received, without its line end
    int status = 0;
    int64_t bodyBytes = 0;  // response body bytes that reached the peer's socket

    Kind kind = Kind::kOther;
    std::string path;  // the shared-folder path the request named, with a leading "/"
    // Downloads: a range was asked for; `fileSize` is the file's size, `whole` is false when the answer
    // was cut short. Uploads: `fileSize` is the file's total size, `whole` is true once the file was
    // moved into place (its last part arrived).
    bool range = false;
    bool whole = false;
    int64_t fileSize = 0;
    // Uploads: the body bytes the request announced, and those that arrived (fewer when it was cut off).
    int64_t uploadDue = 0;
    int64_t uploadReceived = 0;
};
