#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class PictureAbort;

// The MIME type of the path's extension when it is a picture type ("image/..."), else empty.
std::string GetImageMimeType(std::string_view path);

struct ImageSize {
    int64_t width;
    int64_t height;
};

// The size a width x height picture gets in a box of firstSide across and secondSide down: the longer side
// becomes the larger of the two sides and the other follows the aspect ratio, rounded down.
ImageSize ScaledImageSize(int64_t width, int64_t height, int firstSide, int secondSide);

// Writes source as a picture of exactly a x b pixels (the aspect ratio is not kept) to target in the format
// of the MIME type; a picture already a wide or b high is written at its own size. The orientation tag is
// kept and the pixels are not turned. True on success; on failure no file is left at target. An abort
// (when given) stops the work and fails it.
bool SaveThumbnail(std::string_view type, const std::string& source, int a, int b, const std::string& target,
                   PictureAbort* abort = nullptr);

// Writes source scaled by ScaledImageSize to target in the format of the MIME type. A picture narrower than
// a and lower than b is copied byte for byte instead, or, when `sourceFits` is given, left alone with
// *sourceFits set: the source itself is the answer. One whose width or height already equals the scaled
// one is written at its own size. The orientation tag is kept and the pixels are not turned. True on
// success; on failure no file is left at target. An abort (when given) stops the work and fails it.
bool SaveScaledImage(std::string_view type, const std::string& source, int a, int b,
                     const std::string& target, PictureAbort* abort = nullptr, bool* sourceFits = nullptr);
