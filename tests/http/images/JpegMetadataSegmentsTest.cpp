/*
 * Writes orientation, resolution and colour profile into a small flat JPEG with
 * WithMetadataSegments, then has the imaging library decode the result and compares what it reads
 * with what went in. A second test covers input that must be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vips/vips8>

#include "http/images/JpegMetadataSegments.h"
#include "http/images/TurboJpegCodec.h"

namespace {

std::string Thumbnail() {
    return EncodeJpeg(PixelBuffer{48, 48, 3, std::vector<unsigned char>(48 * 48 * 3, 90)});
}

std::string Blob(const vips::VImage& image, const char* name) {
    // get_blob throws on a field that is absent, so absence becomes an empty string, which is what
    // the case without a profile expects.
    if (image.get_typeof(name) == 0) return {};
    size_t length = 0;
    const void* bytes = image.get_blob(name, &length);
    return std::string(static_cast<const char*>(bytes), length);
}

// What the segments say is what the imaging library reads back; a profile larger than a segment holds is
// cut into several and joined again.
TEST(JpegMetadataSegmentsTest, TheImagingLibraryReadsBackWhatTheSegmentsSay) {
    std::string large(150'000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the 65519 profile bytes a segment
    // can hold, so pieces joined in the wrong order would not compare equal.
    for (size_t i = 0; i < large.size(); ++i) large[i] = char(i * 7 % 251);
    const struct {
        ThumbnailMetadata metadata;
        // The second metadata field is the unit: with 1 the resolution is per inch (300 / 25.4),
        // with 2 per centimetre (100 / 10).
        double xPerMillimetre, yPerMillimetre;
    } cases[] = {
        {{6, 1, 300, 150, large}, 300 / 25.4, 150 / 25.4},
        {{0, 2, 100, 100, "small profile"}, 10, 10},
        {{3, 1, 72, 72, ""}, 72 / 25.4, 72 / 25.4},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> jpeg = WithMetadataSegments(Thumbnail(), c.metadata);
        ASSERT_TRUE(jpeg);
        const vips::VImage image = vips::VImage::new_from_buffer(jpeg->data(), jpeg->size(), "");
        const int orientation =
            image.get_typeof(VIPS_META_ORIENTATION) ? image.get_int(VIPS_META_ORIENTATION) : 0;
        EXPECT_EQ(orientation, c.metadata.orientation);
        EXPECT_NEAR(image.xres(), c.xPerMillimetre, 0.01);
        EXPECT_NEAR(image.yres(), c.yPerMillimetre, 0.01);
        EXPECT_EQ(Blob(image, VIPS_META_ICC_NAME), c.metadata.iccProfile);
        EXPECT_EQ(image.get_typeof("exif-ifd0-Make"), 0u);
        EXPECT_NEAR(image.avg(), 90, 1);
    }
}

TEST(JpegMetadataSegmentsTest, NotAJpegOrAProfileNoJpegCanHoldIsRefused) {
    EXPECT_FALSE(WithMetadataSegments("GIF89a", {}));
    // Pieces are numbered in one byte, so at most 255 fit; this profile fills 256.
    const std::string huge(256 * 65519, 'p');
    EXPECT_FALSE(WithMetadataSegments(Thumbnail(), {0, 1, 72, 72, huge}));
}

}  // namespace
