#include "http/images/ImageScaling.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/DebugLog.h"
#include "http/ContentTypes.h"
#include "http/images/ImageEncoders.h"
#include "http/images/KillOnAbort.h"
#include "http/images/PictureFile.h"
#include "http/images/PreviewThumbnail.h"

namespace {

// What a source carries about where, when and with what it was taken (camera, serial number, GPS
// position), and its own preview, are not the derived picture's to carry. The EXIF block itself stays: the
// writers rebuild it from the tags left (the orientation, the resolution), and PNG has the orientation in
// it alone.
bool IsSourceDetail(std::string_view field) {
    return field.starts_with("exif-ifd") || field == "xmp-data" || field == "iptc-data" ||
           field == "ipct-data" || field == "photoshop-data" || field == "jpeg-thumbnail-data";
}

// The derived picture keeps the source's orientation tag (the phone turns it when it shows it; the pixels
// stay as stored), its resolution and its colour profile, and nothing else of its metadata.
vips::VImage WithSourceMetadata(const vips::VImage& result, const vips::VImage& source) {
    vips::VImage copy =
        result.copy(vips::VImage::option()->set("xres", source.xres())->set("yres", source.yres()));
    gchar** fields = vips_image_get_fields(copy.get_image());
    for (gchar** field = fields; *field != nullptr; ++field) {
        if (IsSourceDetail(*field)) copy.remove(*field);
    }
    g_strfreev(fields);
    if (source.get_typeof(VIPS_META_ORIENTATION) != 0) {
        copy.set(VIPS_META_ORIENTATION, source.get_int(VIPS_META_ORIENTATION));
    }
    return copy;
}

bool CopyPictureFile(const std::string& source, const std::string& target) {
    std::error_code error;
    return std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing,
                                      error);
}

// An aborted job fails even when its evaluation was past the last check: the answer is not wanted.
bool SaveWithLog(const vips::VImage& picture, const ImageEncoder& encoder, const std::string& target,
                 const char* failureFormat, const KillOnAbort& kill) {
    const int status = SavePicture(picture, encoder, target);
    if (status == 0) return !kill.Aborted();
    if (DebugOn(kDebugErrors)) DebugPrint(failureFormat, status);
    return false;
}

bool MakeThumbnail(std::string_view type, const std::string& source, int a, int b, const std::string& target,
                   PictureAbort* abort) {
    KillOnAbort kill(abort);
    const std::optional<Picture> picture = OpenPicture(source);
    if (!picture) return false;
    kill.Watch(picture->image);
    const ImageEncoder* encoder = FindEncoder(type);
    if (encoder == nullptr) return false;
    const bool ownSize = picture->image.height() == b || picture->image.width() == a;
    // A JPEG from the EXIF preview skips the library's evaluations, which cost more than the pixels.
    if (!ownSize && encoder->saver == "jpegsave" && SaveJpegThumbnailFromPreview(*picture, a, b, target))
        return !kill.Aborted();
    const std::optional<vips::VImage> embedded =
        ownSize ? std::nullopt : ExactSizeFromEmbedded(*picture, a, b);
    const vips::VImage result = ownSize    ? picture->image
                                : embedded ? *embedded
                                           : ExactSizeThumbnail(*picture, a, b, kill);
    return SaveWithLog(WithSourceMetadata(result, picture->image), *encoder, target,
                       "Save thumbnail fail %d.\n", kill);
}

bool MakeScaledImage(std::string_view type, const std::string& source, int a, int b,
                     const std::string& target, PictureAbort* abort, bool* sourceFits) {
    KillOnAbort kill(abort);
    const std::optional<Picture> picture = OpenPicture(source);
    if (!picture) return false;
    kill.Watch(picture->image);
    const int width = picture->image.width();
    const int height = picture->image.height();
    if (width < a && height < b) {
        if (sourceFits == nullptr) return CopyPictureFile(source, target);
        *sourceFits = true;
        return true;
    }
    const ImageSize size = ScaledImageSize(width, height, a, b);
    // A sliver (say 5000 x 2) scales to zero pixels across; there is no such picture to send.
    if (size.width <= 0 || size.height <= 0) return false;
    const ImageEncoder* encoder = FindEncoder(type);
    if (encoder == nullptr) return false;
    const bool ownSize = height == size.height || width == size.width;
    const vips::VImage result =
        ownSize ? picture->image : ExactSizeThumbnail(*picture, int(size.width), int(size.height), kill);
    return SaveWithLog(WithSourceMetadata(result, picture->image), *encoder, target,
                       "Save scale file fail %d.\n", kill);
}

// Runs one of the makers above; whatever goes wrong, nothing is left at target and nothing is thrown.
template <typename Maker, typename... Extra>
bool SaveOrRemove(Maker maker, std::string_view type, const std::string& source, int a, int b,
                  const std::string& target, PictureAbort* abort, Extra... extra) {
    bool saved = false;
    try {
        saved = maker(type, source, a, b, target, abort, extra...);
    } catch (...) {
        vips_error_clear();
    }
    if (!saved) ::unlink(target.c_str());
    return saved;
}

}  // namespace

std::string GetImageMimeType(std::string_view path) {
    const std::string_view type = GetContentType(path);
    return type.find("image") != std::string_view::npos ? std::string(type) : std::string();
}

ImageSize ScaledImageSize(int64_t width, int64_t height, int firstSide, int secondSide) {
    if (width <= 0 || height <= 0) return {0, 0};
    const int64_t longer = std::max(firstSide, secondSide);
    if (height > width) return {width * longer / height, longer};
    return {longer, height * longer / width};
}

bool SaveThumbnail(std::string_view type, const std::string& source, int a, int b, const std::string& target,
                   PictureAbort* abort) {
    return SaveOrRemove(MakeThumbnail, type, source, a, b, target, abort);
}

bool SaveScaledImage(std::string_view type, const std::string& source, int a, int b,
                     const std::string& target, PictureAbort* abort, bool* sourceFits) {
    return SaveOrRemove(MakeScaledImage, type, source, a, b, target, abort, sourceFits);
}
