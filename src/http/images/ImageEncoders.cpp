#include "http/images/ImageEncoders.h"

#include <vips/vips.h>

#include <optional>
#include <vector>

#include "common/DebugLog.h"

namespace {

struct PictureType {
    const char* mimeType;
    const char* suffix;  // the name ending the library chooses its writer by
};

constexpr PictureType kPictureTypes[] = {
    {"image/bmp", ".bmp"},  {"image/jpeg", ".jpg"}, {"image/gif", ".gif"},
    {"image/tiff", ".tif"}, {"image/png", ".png"},
};

// Written once at start-up, before the connection threads exist; read-only afterwards.
std::vector<ImageEncoder>& EncoderList() {
    static std::vector<ImageEncoder> list;
    return list;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    }
    return true;
}

// The library's writer for files ending in suffix. A general-purpose writer (the one that hands pictures
// to another library, which BMP needs) chooses its format by the file name too; derived pictures are
// written to names without an ending, so that writer is told the format.
std::optional<ImageEncoder> EncoderFor(const PictureType& pictureType) {
    const char* saverClass = vips_foreign_find_save(pictureType.suffix);
    if (saverClass == nullptr) {
        vips_error_clear();
        return std::nullopt;
    }
    const char* saver = vips_nickname_find(g_type_from_name(saverClass));
    if (saver == nullptr) return std::nullopt;
    ImageEncoder encoder{pictureType.mimeType, saver, ""};
    if (encoder.saver == "magicksave") encoder.format = pictureType.suffix + 1;
    return encoder;
}

}  // namespace

void LoadImageEncoders() {
    std::vector<ImageEncoder>& list = EncoderList();
    list.clear();
    for (const PictureType& pictureType : kPictureTypes) {
        if (std::optional<ImageEncoder> encoder = EncoderFor(pictureType)) list.push_back(*encoder);
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (DebugOn(kDebugTraces)) DebugPrint("codec: %d - %s\n", int(i), list[i].mimeType.c_str());
    }
}

void FreeImageEncoders() {
    EncoderList().clear();
}

const ImageEncoder* FindEncoder(std::string_view type) {
    for (const ImageEncoder& encoder : EncoderList()) {
        if (EqualIgnoringCase(encoder.mimeType, type)) return &encoder;
    }
    return nullptr;
}
