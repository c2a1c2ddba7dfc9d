/*
 * Builds the thumbnail completely in memory and only then opens the target. The preview's header
 * is checked before its pixels are decoded; the decoded pixels are resized and encoded, and the
 * metadata segments are spliced into the result. Pixels come from the preview, but orientation,
 * density and profile come from the main picture.
 */
#include "http/images/PreviewThumbnail.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "http/images/AreaResize.h"
#include "http/images/JpegMetadataSegments.h"
#include "http/images/PictureFile.h"
#include "http/images/TurboJpegCodec.h"

namespace {

// The resolution as the imaging library's JPEG writer puts it in the JFIF header: it keeps pixels per
// millimetre, written per inch unless the source said centimetres or gave a ratio only.
void SetDensity(const vips::VImage& source, ThumbnailMetadata& metadata) {
    // Without a readable unit field, densityUnit keeps its default of 1, per inch.
    const char* unit = nullptr;
    if (source.get_typeof(VIPS_META_RESOLUTION_UNIT) != 0 &&
        vips_image_get_string(source.get_image(), VIPS_META_RESOLUTION_UNIT, &unit) == 0 && unit != nullptr) {
        const std::string_view name(unit);
        metadata.densityUnit = name.starts_with("cm") ? 2 : name.starts_with("none") ? 0 : 1;
    }
    // Indexed by densityUnit: 2.835 pixels per millimetre becomes 72 for unit 1 and 28 for unit 2.
    const double perMillimetre[] = {1.0, 25.4, 10.0};
    const double factor = perMillimetre[metadata.densityUnit];
    // The JFIF fields are 16 bits wide, and a density of 0 is not valid there.
    metadata.xDensity = int(std::clamp(std::lround(source.xres() * factor), 1L, 65535L));
    metadata.yDensity = int(std::clamp(std::lround(source.yres() * factor), 1L, 65535L));
}

ThumbnailMetadata SourceMetadata(const vips::VImage& source) {
    ThumbnailMetadata metadata;
    if (source.get_typeof(VIPS_META_ORIENTATION) != 0)
        metadata.orientation = source.get_int(VIPS_META_ORIENTATION);
    SetDensity(source, metadata);
    if (source.get_typeof(VIPS_META_ICC_NAME) != 0) {
        size_t length = 0;
        const void* profile = source.get_blob(VIPS_META_ICC_NAME, &length);
        // A view into the image's own blob, not a copy: source must outlive the returned metadata.
        metadata.iccProfile = std::string_view(static_cast<const char*>(profile), length);
    }
    return metadata;
}

bool WriteWhole(const std::string& target, std::string_view bytes) {
    FILE* file = std::fopen(target.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write; it also
    // flushes, so a full disk may show only here.
    if (std::fclose(file) == 0 && written) return true;
    ::unlink(target.c_str());
    return false;
}

std::optional<std::string> PreviewThumbnail(const Picture& picture, int width, int height) {
    const std::string_view preview = EmbeddedPreviewBytes(picture);
    if (preview.empty()) return std::nullopt;
    const std::optional<JpegHeader> header = ReadJpegHeader(preview);
    if (!header || !PreviewCanStandFor(picture, header->width, header->height, std::min(width, height)))
        return std::nullopt;
    const std::optional<PixelBuffer> decoded = DecodeJpegScaled(preview, *header, width, height);
    if (!decoded) return std::nullopt;
    const std::string encoded = EncodeJpeg(ResizeByAreaAverage(*decoded, width, height));
    return WithMetadataSegments(encoded, SourceMetadata(picture.image));
}

}  // namespace

bool SaveJpegThumbnailFromPreview(const Picture& picture, int width, int height, const std::string& target) {
    try {
        const std::optional<std::string> thumbnail = PreviewThumbnail(picture, width, height);
        // Without a thumbnail the target is never opened.
        return thumbnail && WriteWhole(target, *thumbnail);
    } catch (const std::exception&) {
        vips_error_clear();
        return false;
    }
}
