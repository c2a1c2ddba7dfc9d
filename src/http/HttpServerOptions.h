#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "http/DerivedPicture.h"
#include "http/PictureAbort.h"
#include "platform/WorkerThread.h"

// How long the HTTP server waits, and how it makes pictures; tests shorten the waits and put in a
// picture maker of their own.
struct HttpServerOptions {
    // Makes the picture a path through ".thumbnail", ".small" or ".large" asks for (see ConnectionHost).
    using PictureMaker = std::function<std::optional<DerivedPicture>(
        const std::string& path, const std::string& tempFolder, PictureAbort& abort)>;

    // Starts a thread running the function; throws std::system_error when none can be made.
    using ThreadStarter = WorkerThread::Starter;

    // How long stopping waits for the aborted connections, all together, before it goes on without them.
    int abortWaitMs = 5000;
    // A connection that receives nothing for this long is closed without an answer.
    int receiveTimeoutMs = 10000;
    // A send that the peer makes no room for in this long gets one more try of as long; then the
    // connection is closed.
    int sendTimeoutMs = 10000;
    // Empty: the server's own picture maker.
    PictureMaker makeDerivedImage;
    // Where the server's own picture maker keeps thumbnails and ".small" pictures; empty: nowhere.
    std::string thumbnailCacheFolder;
    // The most bytes kept there; the least recently used pictures go first.
    uint64_t thumbnailCacheBytes = uint64_t(256) << 20;
    // Empty: a plain std::thread.
    ThreadStarter startThread;
};
