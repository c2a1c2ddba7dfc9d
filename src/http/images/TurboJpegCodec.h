#pragma once

// Decoding and encoding small JPEGs with TurboJPEG, for thumbnails made from a camera's EXIF preview.
// Each evaluation of the imaging library costs about 1.5 ms whatever its size, three times over for a
// thumbnail (decode, resize, save); a 160 x 120 preview takes TurboJPEG a few tens of microseconds.
// Used inside this folder only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The quality every JPEG is written with: the imaging library's default, which the other derived
// pictures get.
inline constexpr int kJpegQuality = 75;

// Interleaved 8-bit samples, 1 (grey) or 3 (RGB) a pixel, rows one after the other.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> samples;
};

struct JpegHeader {
    int width = 0;
    int height = 0;
    bool grey = false;
};

// The size and kind of the JPEG in bytes, read from its header alone. Nothing for bytes that are not a
// JPEG, or for a CMYK one (left to the imaging library, which converts it).
std::optional<JpegHeader> ReadJpegHeader(std::string_view bytes);

// The JPEG of that header decoded at the smallest of TurboJPEG's scales (at most its own size) whose
// sides still are at least width and height; at its own size when none is that large. Nothing when the
// decoder reports any error or warning (a damaged or truncated JPEG), so that only a sound preview is
// taken. The caller checks the header's size first: the pixels are allocated before decoding.
std::optional<PixelBuffer> DecodeJpegScaled(std::string_view bytes, const JpegHeader& header, int width,
                                            int height);

// The pixels as a baseline JPEG of kJpegQuality, chroma at half resolution both ways as the imaging
// library writes it at that quality. Empty when the encoder fails.
std::string EncodeJpeg(const PixelBuffer& pixels);
