#pragma once

// Reading and writing picture files with the imaging library; used inside this folder only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vips/vips8>

class KillOnAbort;
struct ImageEncoder;

// The largest pictures read (width x height): beyond them a declared size is refused before any pixel is
// decoded, so that a forged header cannot make a request run for minutes.
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;

// The memory one picture job may take for pixels it must hold at once. Baseline JPEG, non-interlaced PNG
// and TIFF are decoded a strip at a time and need little; interlaced PNG, progressive JPEG, GIF and BMP are
// decoded whole, and are refused before decoding when that would take more.
inline constexpr int64_t kPictureMemoryBudget = int64_t(256) << 20;

// BMP goes through another library, which holds each pixel at 16 bits a sample with a colour index
// (10 bytes), and the library copies it out at up to 4 bytes a pixel.
inline constexpr int64_t kBmpBytesPerPixel = 14;

// A picture file opened for one sequential pass; only its header has been read.
struct Picture {
    std::string path;
    std::string loader;  // the library's reader for its content
    vips::VImage image;
};

// Opens the BMP, GIF, JPEG, PNG or TIFF file at path (found by its content, not its name). Nothing for any
// other file, a file the library cannot read, a picture above kMaxPicturePixels, or one that must be
// decoded whole into more than budget bytes. Never throws.
std::optional<Picture> OpenPicture(const std::string& path, int64_t budget = kPictureMemoryBudget);

// The picture resized exactly to width x height pixels (the aspect ratio not kept) with a bicubic kernel;
// the orientation tag is not applied. A JPEG is read again for that, shrunk while it is decoded as far
// as the size allows; kill watches that reading too. Throws vips::VError; decoding errors surface when the
// result is saved.
vips::VImage ExactSizeThumbnail(const Picture& picture, int width, int height, KillOnAbort& kill);

// The thumbnail a JPEG carries in its EXIF block (cameras and phones write one, typically 160 x 120),
// resized exactly to width x height, when it can stand for the picture: it is a JPEG of at most
// kMaxEmbeddedPixels that decodes without error, its sides are in the picture's ratio (within 2 %, either
// way round) and its shorter side is at least the smaller of width and height. Nothing otherwise, and
// for every other format. Decoding a picture of some kilobytes instead of megapixels makes a folder of
// photos as quick to preview as it is to read. Never throws.
std::optional<vips::VImage> ExactSizeFromEmbedded(const Picture& picture, int width, int height);

// The largest embedded thumbnail decoded; a larger one is not a preview, or is made to exhaust memory.
inline constexpr int64_t kMaxEmbeddedPixels = int64_t(1) << 20;

// The bytes of the thumbnail in a JPEG's EXIF block when they begin as a JPEG does; empty otherwise and for
// every other format. They belong to picture.
std::string_view EmbeddedPreviewBytes(const Picture& picture);

// Whether an embedded thumbnail of width x height can stand for the picture in a thumbnail whose shorter
// side is shorterSide: at most kMaxEmbeddedPixels, its shorter side at least shorterSide, its ratio the
// picture's within 2 % either way round.
bool PreviewCanStandFor(const Picture& picture, int64_t width, int64_t height, int shorterSide);

// Writes image to target with the encoder and its default settings. 0 on success; otherwise the library's
// status, and no file is left at target. Never throws.
int SavePicture(const vips::VImage& image, const ImageEncoder& encoder, const std::string& target);
