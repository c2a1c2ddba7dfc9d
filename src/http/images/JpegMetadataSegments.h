#pragma once

// The metadata a thumbnail written by TurboJPEG carries, as JPEG segments: TurboJPEG writes pixels and a
// bare JFIF header only. The thumbnail keeps what the imaging library's writer keeps of the source for
// the other derived pictures (the orientation tag, the resolution, the colour profile) and nothing else.
// Used inside this folder only.

#include <optional>
#include <string>
#include <string_view>

struct ThumbnailMetadata {
    int orientation = 0;  // the EXIF orientation tag, 0 for none
    // The JFIF density: unit 0 (a ratio only), 1 (per inch) or 2 (per centimetre), and the two densities.
    int densityUnit = 1;
    int xDensity = 72;
    int yDensity = 72;
    std::string_view iccProfile;  // empty for none
};

// The JPEG with its JFIF header replaced by one of the metadata's density, followed by an EXIF block with
// just the orientation tag (when there is one) and the colour profile. Nothing when the bytes do not
// begin with a JPEG's start marker, or the profile is too large for a JPEG to hold.
std::optional<std::string> WithMetadataSegments(std::string_view jpeg, const ThumbnailMetadata& metadata);
