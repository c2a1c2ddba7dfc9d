#include "http/images/DerivedImage.h"

#include "common/DebugLog.h"
#include "http/PictureAbort.h"
#include "http/images/ImageScaling.h"
#include "http/images/PictureJobGate.h"
#include "platform/TempFile.h"
#include "platform/ThreadPriority.h"

namespace {

struct Marker {
    DerivedImageKind kind;
    std::string_view text;
    int firstSide;
    int secondSide;
};

constexpr Marker kMarkers[] = {
    {DerivedImageKind::Thumbnail, ".thumbnail", 48, 48},
    {DerivedImageKind::Small, ".small", 320, 480},
    {DerivedImageKind::Large, ".large", 768, 1024},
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

bool WriteDerivedImage(const Marker& marker, const std::string& source, const std::string& target,
                       PictureAbort& abort) {
    const std::string type = GetImageMimeType(source);
    if (marker.kind == DerivedImageKind::Thumbnail) {
        return SaveThumbnail(type, source, marker.firstSide, marker.secondSide, target, &abort);
    }
    return SaveScaledImage(type, source, marker.firstSide, marker.secondSide, target, &abort);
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

std::optional<std::string> MakeDerivedImage(std::string_view path, std::string_view tempFolder,
                                            PictureAbort* abort) {
    const std::optional<DerivedImageKind> kind = FindDerivedImageKind(path);
    if (!kind) return std::nullopt;
    PictureAbort never;
    PictureAbort& stop = abort != nullptr ? *abort : never;
    std::string target;
    {
        GatePlace place(stop);
        if (!place.Entered()) return target;
        RaisedThreadPriority raised;
        target = CreateTempFile(tempFolder);
        if (!target.empty())
            WriteDerivedImage(MarkerOf(*kind), DerivedImageSource(path, *kind), target, stop);
    }
    if (DebugOn(kDebugTraces)) DebugPrint("create thumnail %s\n", target.c_str());
    return target;
}
