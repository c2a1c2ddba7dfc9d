#include "http/images/DerivedImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/DebugLog.h"
#include "http/PictureAbort.h"
#include "http/images/ImageScaling.h"
#include "http/images/PictureJobGate.h"
#include "http/images/ThumbnailCache.h"
#include "platform/TempFile.h"
#include "platform/ThreadPriority.h"

namespace {

struct Marker {
    DerivedImageKind kind;
    std::string_view text;
    int firstSide;
    int secondSide;
    bool kept;  // in the cache: the pictures a folder's visit asks for again and again
};

constexpr Marker kMarkers[] = {
    {DerivedImageKind::Thumbnail, ".thumbnail", 48, 48, true},
    {DerivedImageKind::Small, ".small", 320, 480, true},
    {DerivedImageKind::Large, ".large", 768, 1024, false},
};

const Marker& MarkerOf(DerivedImageKind kind) {
    for (const Marker& marker : kMarkers) {
        if (marker.kind == kind) return marker;
    }
    return kMarkers[0];
}

// Pictures are made at the highest priority, so that a phone scrolling through a folder gets its previews
// ahead of bulk downloads; connection threads otherwise run above normal.
class RaisedThreadPriority {
public:
    RaisedThreadPriority() { SetCurrentThreadPriority(ThreadPriority::Highest); }
    ~RaisedThreadPriority() { SetCurrentThreadPriority(ThreadPriority::AboveNormal); }
    RaisedThreadPriority(const RaisedThreadPriority&) = delete;
    RaisedThreadPriority& operator=(const RaisedThreadPriority&) = delete;
};

bool WriteDerivedImage(const Marker& marker, const std::string& source, const std::string& type,
                       const std::string& target, PictureAbort& abort, bool& sourceFits) {
    if (marker.kind == DerivedImageKind::Thumbnail) {
        return SaveThumbnail(type, source, marker.firstSide, marker.secondSide, target, &abort);
    }
    return SaveScaledImage(type, source, marker.firstSide, marker.secondSide, target, &abort, &sourceFits);
}

// The cache key of the picture the marker asks for; empty when it is not kept or the source is gone.
std::string CacheKey(const Marker& marker, const std::string& source, const std::string& type,
                     const ThumbnailCache* cache) {
    struct stat status {};
    if (cache == nullptr || !marker.kept || ::stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return ThumbnailCache::KeyOf(status, marker.text.substr(1), type);
}

// A place at the process's picture job gate, held for one picture.
class GatePlace {
public:
    explicit GatePlace(PictureAbort& abort) : entered_(ProcessPictureJobGate().Enter(abort)) {}
    ~GatePlace() {
        if (entered_) ProcessPictureJobGate().Leave();
    }
    GatePlace(const GatePlace&) = delete;
    GatePlace& operator=(const GatePlace&) = delete;
    bool Entered() const { return entered_; }

private:
    const bool entered_;
};

}  // namespace

std::optional<DerivedImageKind> FindDerivedImageKind(std::string_view path) {
    for (const Marker& marker : kMarkers) {
        if (path.find(marker.text) != std::string_view::npos) return marker.kind;
    }
    return std::nullopt;
}

std::string DerivedImageSource(std::string_view path, DerivedImageKind kind) {
    std::string segment = "/";
    segment += MarkerOf(kind).text;
    std::string source(path);
    // One pass from left to right: text that comes together only after a removal stays.
    for (size_t at = source.find(segment); at != std::string::npos; at = source.find(segment, at)) {
        source.erase(at, segment.size());
    }
    return source;
}

std::optional<DerivedPicture> MakeDerivedImage(std::string_view path, std::string_view tempFolder,
                                               PictureAbort* abort, ThumbnailCache* cache) {
    const std::optional<DerivedImageKind> kind = FindDerivedImageKind(path);
    if (!kind) return std::nullopt;
    const Marker& marker = MarkerOf(*kind);
    const std::string source = DerivedImageSource(path, *kind);
    const std::string type = GetImageMimeType(source);
    const std::string key = CacheKey(marker, source, type, cache);
    if (!key.empty()) {
        if (std::string kept = cache->Find(key); !kept.empty()) return DerivedPicture{std::move(kept), false};
    }
    PictureAbort never;
    PictureAbort& stop = abort != nullptr ? *abort : never;
    DerivedPicture made;
    {
        GatePlace place(stop);
        if (!place.Entered()) return made;
        // Another connection may have made the same picture while this one waited for its turn.
        if (!key.empty()) {
            if (std::string kept = cache->Find(key); !kept.empty())
                return DerivedPicture{std::move(kept), false};
        }
        RaisedThreadPriority raised;
        if (!key.empty()) made.path = cache->NewFile();
        if (made.path.empty()) made.path = CreateTempFile(tempFolder);
        bool sourceFits = false;
        const bool written =
            !made.path.empty() && WriteDerivedImage(marker, source, type, made.path, stop, sourceFits);
        if (written && sourceFits) {
            ::unlink(made.path.c_str());
            return DerivedPicture{source, false};
        }
        // Kept only when the source did not change while the picture was made from it.
        if (written && !key.empty() && CacheKey(marker, source, type, cache) == key) {
            if (std::string kept = cache->Keep(made.path, key); !kept.empty())
                made = {std::move(kept), false};
        }
    }
    if (DebugOn(kDebugTraces)) DebugPrint("create thumnail %s\n", made.path.c_str());
    return made;
}
