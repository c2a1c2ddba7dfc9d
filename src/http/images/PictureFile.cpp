#include "http/images/PictureFile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "http/images/ImageEncoders.h"
#include "http/images/KillOnAbort.h"

namespace {

// The general-purpose reader behind BMP reads dozens of formats through another library; of those only
// BMP files, which begin with "BM", are pictures here. Their width x height from the file's own header, read
// here because that reader decodes every pixel while it reads the header; nothing for another file.
std::optional<int64_t> BmpPixels(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    unsigned char header[26] = {};
    const size_t read = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    if (read < 2 || header[0] != 'B' || header[1] != 'M') return std::nullopt;
    if (read < sizeof header) return 0;
    const auto little = [&](size_t at, size_t length) {
        uint32_t value = 0;
        for (size_t i = length; i-- > 0;) value = value << 8 | header[at + i];
        return value;
    };
    // The oldest header (12 bytes) has 16-bit sizes; the later ones signed 32-bit sizes, a negative height
    // meaning rows from the top.
    if (little(14, 4) == 12) return int64_t(little(18, 2)) * little(20, 2);
    const int64_t width = int32_t(little(18, 4));
    const int64_t height = int32_t(little(22, 4));
    return width > 0 ? width * (height < 0 ? -height : height) : 0;
}

// Whether the file begins with a JPEG's start marker, the two bytes the library's JPEG reader claims a
// file by. Asking the library to find the reader tries each of its dozens of readers on the file, opening
// it each time: about 0.25 ms, more than a thumbnail from an EXIF preview takes otherwise.
bool StartsAsJpeg(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char start[2] = {};
    const size_t read = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    return read == sizeof start && start[0] == 0xFF && start[1] == 0xD8;
}

// The reader the library picks for the file's content, when it reads one of the five picture formats.
// Readers of anything else (a text file can pass for a matrix, a PDF goes to a renderer) are refused:
// every one of them is attack surface reachable from a request.
const char* PictureLoader(const std::string& path) {
    if (StartsAsJpeg(path)) return "jpegload";
    const char* loaderClass = vips_foreign_find_load(path.c_str());
    if (loaderClass == nullptr) {
        vips_error_clear();
        return nullptr;
    }
    const char* loader = vips_nickname_find(g_type_from_name(loaderClass));
    if (loader == nullptr) return nullptr;
    const std::string_view name(loader);
    if (name == "jpegload" || name == "pngload" || name == "gifload" || name == "tiffload") return loader;
    if (name == "magickload" && BmpPixels(path)) return loader;
    return nullptr;
}

bool HasFlag(const vips::VImage& image, const char* name) {
    return image.get_typeof(name) != 0 && image.get_int(name) != 0;
}

// The memory the library needs at once for a picture it cannot decode a strip at a time; 0 when it can.
// An interlaced PNG is decoded whole; a progressive JPEG keeps the coefficients of every sample (16 bits
// each) until its last scan, whatever it is shrunk to; a GIF is decoded into a whole RGBA frame.
int64_t WholeDecodeBytes(std::string_view loader, const vips::VImage& image) {
    const int64_t samples = int64_t(image.width()) * image.height() * image.bands();
    if (loader == "pngload" && HasFlag(image, "interlaced"))
        return samples * vips_format_sizeof(image.format());
    if (loader == "jpegload" && HasFlag(image, "interlaced")) return samples * 2;
    if (loader == "gifload") return int64_t(image.width()) * image.height() * 4;
    return 0;
}

// JPEG decodes at 1/2, 1/4 or 1/8 of its size with a smaller inverse transform, which filters as it
// shrinks and saves most of the decoding work: the largest of these that still covers the target size.
int JpegShrink(const vips::VImage& image, int width, int height) {
    for (const int shrink : {8, 4, 2}) {
        if (image.width() >= int64_t(width) * shrink && image.height() >= int64_t(height) * shrink) {
            return shrink;
        }
    }
    return 1;
}

vips::VImage LoadJpegShrunk(const std::string& path, int shrink) {
    return vips::VImage::jpegload(
        path.c_str(), vips::VImage::option()->set("shrink", shrink)->set("access", VIPS_ACCESS_SEQUENTIAL));
}

// The two scale factors are rounded separately; should one miss by a pixel, the edge makes it good.
vips::VImage ExactSize(const vips::VImage& image, int width, int height) {
    if (image.width() == width && image.height() == height) return image;
    return image.embed(0, 0, width, height, vips::VImage::option()->set("extend", VIPS_EXTEND_COPY));
}

// A bicubic resize to exactly width x height, the aspect ratio not kept. Colour is resampled
// premultiplied by its alpha, so that transparent pixels lend no colour to their neighbours.
vips::VImage ResizeExactly(const vips::VImage& image, int width, int height) {
    const bool alpha = image.has_alpha();
    const vips::VImage start = alpha ? image.premultiply() : image;
    vips::VImage resized =
        start.resize(double(width) / image.width(), vips::VImage::option()
                                                        ->set("vscale", double(height) / image.height())
                                                        ->set("kernel", VIPS_KERNEL_CUBIC));
    if (alpha) resized = resized.unpremultiply().cast(image.format());
    return ExactSize(resized, width, height);
}

// The embedded thumbnail's pixels, decoded whole (it is small), or nothing when it cannot stand for the
// picture.
std::optional<vips::VImage> DecodedEmbeddedThumbnail(const Picture& picture, int shorterSide) {
    const std::string_view bytes = EmbeddedPreviewBytes(picture);
    if (bytes.empty()) return std::nullopt;
    // A copy the loader holds for as long as the image needs it.
    VipsBlob* blob = vips_blob_copy(bytes.data(), bytes.size());
    vips::VImage thumbnail;
    try {
        thumbnail = vips::VImage::jpegload_buffer(blob, vips::VImage::option()->set("fail", true));
    } catch (const std::exception&) {
        vips_area_unref(VIPS_AREA(blob));
        throw;
    }
    vips_area_unref(VIPS_AREA(blob));
    if (!PreviewCanStandFor(picture, thumbnail.width(), thumbnail.height(), shorterSide)) return std::nullopt;
    return thumbnail.copy_memory();  // decoded now: a broken one fails here, not in the answer
}

}  // namespace

std::string_view EmbeddedPreviewBytes(const Picture& picture) {
    constexpr const char* kEmbeddedThumbnailField = "jpeg-thumbnail-data";
    if (picture.loader != "jpegload" || picture.image.get_typeof(kEmbeddedThumbnailField) == 0) return {};
    size_t length = 0;
    const auto* bytes = static_cast<const char*>(picture.image.get_blob(kEmbeddedThumbnailField, &length));
    if (length < 4 || bytes[0] != '\xFF' || bytes[1] != '\xD8') return {};
    return {bytes, length};
}

bool PreviewCanStandFor(const Picture& picture, int64_t width, int64_t height, int shorterSide) {
    constexpr double kRatioTolerance = 0.02;
    const auto sameRatio = [](double first, double second) {
        return std::abs(first / second - 1) <= kRatioTolerance;
    };
    if (width <= 0 || height <= 0 || width * height > kMaxEmbeddedPixels ||
        std::min(width, height) < shorterSide)
        return false;
    const double ratio = double(width) / double(height);
    const double mainRatio = double(picture.image.width()) / picture.image.height();
    return sameRatio(ratio, mainRatio) || sameRatio(ratio, 1 / mainRatio);
}

std::optional<vips::VImage> ExactSizeFromEmbedded(const Picture& picture, int width, int height) {
    try {
        const std::optional<vips::VImage> thumbnail =
            DecodedEmbeddedThumbnail(picture, std::min(width, height));
        if (!thumbnail) return std::nullopt;
        return ResizeExactly(*thumbnail, width, height);
    } catch (const std::exception&) {
        vips_error_clear();
        return std::nullopt;
    }
}

std::optional<Picture> OpenPicture(const std::string& path, int64_t budget) {
    try {
        const char* loader = PictureLoader(path);
        if (loader == nullptr) return std::nullopt;
        Picture picture{path, loader, {}};
        if (picture.loader == "magickload" && BmpPixels(path).value_or(budget) > budget / kBmpBytesPerPixel)
            return std::nullopt;
        // Pixels decoded whole are kept in memory, never in a file of the temporary folder.
        vips::VImage::call(loader, vips::VImage::option()
                                       ->set("filename", path.c_str())
                                       ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                       ->set("memory", true)
                                       ->set("out", &picture.image));
        const int64_t pixels = int64_t(picture.image.width()) * int64_t(picture.image.height());
        if (pixels <= 0 || pixels > kMaxPicturePixels) return std::nullopt;
        if (WholeDecodeBytes(picture.loader, picture.image) > budget) return std::nullopt;
        return picture;
    } catch (const std::exception&) {
        vips_error_clear();
        return std::nullopt;
    }
}

vips::VImage ExactSizeThumbnail(const Picture& picture, int width, int height, KillOnAbort& kill) {
    if (picture.loader == "jpegload") {
        const int shrink = JpegShrink(picture.image, width, height);
        if (shrink > 1) {
            const vips::VImage shrunk = LoadJpegShrunk(picture.path, shrink);
            kill.Watch(shrunk);
            return ResizeExactly(shrunk, width, height);
        }
    }
    return ResizeExactly(picture.image, width, height);
}

int SavePicture(const vips::VImage& image, const ImageEncoder& encoder, const std::string& target) {
    const int status = encoder.format.empty()
                           ? vips_call(encoder.saver.c_str(), image.get_image(), target.c_str(), nullptr)
                           : vips_call(encoder.saver.c_str(), image.get_image(), target.c_str(), "format",
                                       encoder.format.c_str(), nullptr);
    if (status != 0) {
        vips_error_clear();
        ::unlink(target.c_str());
    }
    return status;
}
