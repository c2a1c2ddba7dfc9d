#pragma once

// Reading and writing picture files with the imaging library; used inside this folder only.

#include <cstdint>
#include <optional>
#include <string>
#include <vips/vips8>

struct ImageEncoder;

// The largest pictures read (width x height): beyond them a declared size is refused before any pixel is
// decoded, so that a forged header can neither make a request run for minutes nor take gigabytes. JPEG,
// PNG and TIFF are decoded a strip at a time; GIF and BMP are decoded whole into memory, so they are held
// to a smaller size (at most 256 MB of RGBA).
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;
inline constexpr int64_t kMaxWholeDecodedPixels = int64_t(1) << 26;

// A picture file opened for one sequential pass; only its header has been read.
struct Picture {
    std::string path;
    std::string loader;  // the library's reader for its content
    vips::VImage image;
};

// Opens the BMP, GIF, JPEG, PNG or TIFF file at path (found by its content, not its name). Nothing for any
// other file, a file the library cannot read, or a picture above the size limits. Never throws.
std::optional<Picture> OpenPicture(const std::string& path);

// The picture resized exactly to width x height pixels (the aspect ratio not kept) with a bicubic kernel;
// the orientation tag is not applied. A JPEG is read again for that, shrunk while it is decoded as far
// as the size allows. Throws vips::VError; decoding errors surface when the result is saved.
vips::VImage ExactSizeThumbnail(const Picture& picture, int width, int height);

// Writes image to target with the encoder and its default settings. 0 on success; otherwise the library's
// status, and no file is left at target. Never throws.
int SavePicture(const vips::VImage& image, const ImageEncoder& encoder, const std::string& target);
