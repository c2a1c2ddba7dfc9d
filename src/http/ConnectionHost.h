#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/CUserConfigure.h"
#include "http/DerivedPicture.h"
#include "http/PictureAbort.h"
#include "http/RequestReport.h"

// A connection's peer: IPv4 address and port, both in network byte order.
struct PeerAddress {
    uint32_t address = 0;
    uint16_t port = 0;
};

// What a connection reads from, and reports to, the server that accepted it. Called from the
// connection's own thread.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    virtual size_t AddActiveClient(const PeerAddress& peer) = 0;
    virtual bool TouchActiveClient(const PeerAddress& peer) = 0;
    virtual size_t RemoveActiveClient(const PeerAddress& peer) = 0;
    // The account credentials are checked against, as one consistent record.
    virtual CUserConfigure CurrentAccount() const = 0;
    // Before presented credentials are checked: how long, in milliseconds, the check waits for the
    // address's turn, or a negative value when the attempt is refused (the connection is closed). A turn
    // taken ends in LoginFailed, LoginAccepted or LoginAbandoned.
    virtual int32_t LoginTurn(const PeerAddress&) { return 0; }
    // A login with wrong credentials: returns how long, in milliseconds, its answer waits.
    virtual uint32_t LoginFailed(const PeerAddress&) { return 0; }
    // A login succeeded.
    virtual void LoginAccepted(const PeerAddress&) {}
    // The connection ended while its login waited for its turn.
    virtual void LoginAbandoned(const PeerAddress&) {}
    // A request has been answered (or refused).
    virtual void RequestFinished(const RequestReport&) {}
    // An upload has been moved into place.
    virtual void UploadFinished(const std::string& path) = 0;
    // Makes the picture a path through ".thumbnail", ".small" or ".large" asks for, in a new file in
    // `tempFolder`, or finds it ready; the file to send (it may be missing when making it failed), or
    // nothing without marker. `abort` is set when the connection is aborted: the picture work then stops.
    virtual std::optional<DerivedPicture> MakeDerivedImage(const std::string& path,
                                                           const std::string& tempFolder,
                                                           PictureAbort& abort) = 0;
};

// The folders a connection works with, fixed while the server runs.
struct ConnectionFolders {
    std::string shared;  // the document root, without a trailing "/"
    std::string temp;    // for generated files
    // How long the part that ends at a file's last byte waits for parts of the file still on their way.
    int lastPartWaitMs = 30000;
};
