#include "http/images/JpegMetadataSegments.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kMaxSegmentData = 65533;  // a segment's length field counts itself
constexpr std::string_view kIccName("ICC_PROFILE\0", 12);
// A profile is cut into numbered chunks, at most 255, each in a segment with the name and two numbers.
constexpr size_t kIccChunk = kMaxSegmentData - kIccName.size() - 2;
constexpr size_t kMaxIccChunks = 255;

void PutBigEndian16(std::string& out, size_t value) {
    out += char((value >> 8) & 0xFF);
    out += char(value & 0xFF);
}

void PutSegment(std::string& out, unsigned char marker, std::string_view data) {
    out += '\xFF';
    out += char(marker);
    PutBigEndian16(out, data.size() + 2);
    out += data;
}

std::string Jfif(const ThumbnailMetadata& metadata) {
    std::string data("JFIF\0\x01\x01", 7);  // version 1.01
    data += char(metadata.densityUnit);
    PutBigEndian16(data, size_t(std::clamp(metadata.xDensity, 1, 65535)));
    PutBigEndian16(data, size_t(std::clamp(metadata.yDensity, 1, 65535)));
    data += std::string(2, '\0');  // no thumbnail of its own
    return data;
}

// "Exif", then a little-endian TIFF header whose first directory has the one entry: tag 0x0112, type
// SHORT, one value.
std::string ExifWithOrientation(int orientation) {
    std::string data("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    data += char(orientation & 0xFF);
    data += char((orientation >> 8) & 0xFF);
    data += std::string(2, '\0');  // the rest of the value's 4 bytes
    data += std::string(4, '\0');  // no next directory
    return data;
}

// After the start marker: the length of TurboJPEG's JFIF segment, which is replaced, or 0.
size_t JfifSegmentLength(std::string_view jpeg) {
    if (jpeg.size() < 6 || jpeg.substr(2, 2) != "\xFF\xE0") return 0;
    const size_t length =
        size_t(static_cast<unsigned char>(jpeg[4])) << 8 | static_cast<unsigned char>(jpeg[5]);
    return std::min(2 + length, jpeg.size() - 2);
}

}  // namespace

std::optional<std::string> WithMetadataSegments(std::string_view jpeg, const ThumbnailMetadata& metadata) {
    if (jpeg.size() < 2 || jpeg.substr(0, 2) != "\xFF\xD8") return std::nullopt;
    const std::string_view icc = metadata.iccProfile;
    const size_t chunks = (icc.size() + kIccChunk - 1) / kIccChunk;
    if (chunks > kMaxIccChunks) return std::nullopt;
    std::string out(jpeg.substr(0, 2));
    out.reserve(jpeg.size() + icc.size() + 64 + chunks * 20);
    PutSegment(out, 0xE0, Jfif(metadata));
    if (metadata.orientation != 0) PutSegment(out, 0xE1, ExifWithOrientation(metadata.orientation));
    for (size_t i = 0; i < chunks; ++i) {
        std::string data(kIccName);
        data += char(i + 1);
        data += char(chunks);
        data += icc.substr(i * kIccChunk, kIccChunk);
        PutSegment(out, 0xE2, data);
    }
    out += jpeg.substr(2 + JfifSegmentLength(jpeg));
    return out;
}
