#include "http/images/PictureFile.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "http/images/ImageEncoders.h"

namespace {

// The general-purpose reader behind BMP reads dozens of formats through another library; of those only
// BMP files, which begin with "BM", are pictures here.
bool IsBmpFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char magic[2] = {};
    const size_t read = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    return read == sizeof magic && magic[0] == 'B' && magic[1] == 'M';
}

// The reader the library picks for the file's content, when it reads one of the five picture formats.
// Readers of anything else (a text file can pass for a matrix, a PDF goes to a renderer) are refused:
// every one of them is attack surface reachable from a request.
const char* PictureLoader(const std::string& path) {
    const char* loaderClass = vips_foreign_find_load(path.c_str());
    if (loaderClass == nullptr) {
        vips_error_clear();
        return nullptr;
    }
    const char* loader = vips_nickname_find(g_type_from_name(loaderClass));
    if (loader == nullptr) return nullptr;
    const std::string_view name(loader);
    if (name == "jpegload" || name == "pngload" || name == "gifload" || name == "tiffload") return loader;
    if (name == "magickload" && IsBmpFile(path)) return loader;
    return nullptr;
}

int64_t MaxPixels(std::string_view loader) {
    return loader == "gifload" || loader == "magickload" ? kMaxWholeDecodedPixels : kMaxPicturePixels;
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

}  // namespace

std::optional<Picture> OpenPicture(const std::string& path) {
    try {
        const char* loader = PictureLoader(path);
        if (loader == nullptr) return std::nullopt;
        Picture picture{path, loader, {}};
        vips::VImage::call(loader, vips::VImage::option()
                                       ->set("filename", path.c_str())
                                       ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                       ->set("out", &picture.image));
        const int64_t pixels = int64_t(picture.image.width()) * int64_t(picture.image.height());
        if (pixels <= 0 || pixels > MaxPixels(picture.loader)) return std::nullopt;
        return picture;
    } catch (const std::exception&) {
        vips_error_clear();
        return std::nullopt;
    }
}

vips::VImage ExactSizeThumbnail(const Picture& picture, int width, int height) {
    if (picture.loader == "jpegload") {
        const int shrink = JpegShrink(picture.image, width, height);
        if (shrink > 1) return ResizeExactly(LoadJpegShrunk(picture.path, shrink), width, height);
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
