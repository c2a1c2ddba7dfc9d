// A 48 x 48 thumbnail of a camera's JPEG comes from the preview in its EXIF block when that preview can
// stand for the picture, and from the picture itself otherwise; either way it carries no camera details.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vips/vips8>

#include "PictureFixture.h"
#include "http/images/ImageScaling.h"

namespace {

using EmbeddedThumbnailTest = PictureTest;

constexpr const char* kEmbedded = "embedded";  // the preview is blue, the picture red
constexpr const char* kDecoded = "decoded";

// Which picture the thumbnail was made from, by its colour: the third band above the first (blue over red,
// or yellow over cyan for a CMYK preview). A grey thumbnail can only come from a grey preview.
std::string SourceOf(const std::string& thumbnail) {
    const std::vector<double> pixel = PixelRow(thumbnail, 24)[24];
    return pixel.size() < 3 || pixel[2] > pixel[0] ? kEmbedded : kDecoded;
}

TEST_F(EmbeddedThumbnailTest, ThePreviewIsUsedOnlyWhenItCanStandForThePicture) {
    const std::string blue = SolidJpeg(160, 120, {20, 20, 220});
    const struct {
        const char* name;
        int width, height;
        std::string preview;
        int orientation;
        const char* source;
        uint32_t previewOffset = 0;  // when not 0, where the EXIF block is made to say the preview begins
    } cases[] = {
        {"camera preview", 800, 600, blue, 0, kEmbedded},
        {"portrait picture, landscape preview", 600, 800, blue, 0, kEmbedded},
        {"orientation tag", 800, 600, blue, 6, kEmbedded},
        {"ratio within 2 %", 800, 600, SolidJpeg(160, 118, {20, 20, 220}), 0, kEmbedded},
        {"progressive preview", 800, 600, SolidJpeg(160, 120, {20, 20, 220}, true), 0, kEmbedded},
        {"grey preview", 800, 600, SolidJpeg(160, 120, {128}), 0, kEmbedded},
        {"CMYK preview, which only the imaging library converts", 800, 600,
         SolidJpeg(160, 120, {20, 20, 220, 0}), 0, kEmbedded},
        {"shorter side exactly 48", 800, 600, SolidJpeg(64, 48, {20, 20, 220}), 0, kEmbedded},
        {"ratio 5 % off", 800, 600, SolidJpeg(160, 114, {20, 20, 220}), 0, kDecoded},
        {"shorter side below 48", 800, 600, SolidJpeg(60, 45, {20, 20, 220}), 0, kDecoded},
        {"larger than a megapixel", 1600, 1200, SolidJpeg(1400, 1050, {20, 20, 220}), 0, kDecoded},
        {"declares 60000 x 45000", 800, 600, WithDeclaredSize(blue, kJpeg, 60000, 45000), 0, kDecoded},
        {"cut short", 800, 600, blue.substr(0, blue.size() / 2), 0, kDecoded},
        {"not a JPEG", 800, 600, std::string("\xFF\xD8\xFF\xE0 this is no picture", 24), 0, kDecoded},
        {"offset beyond the EXIF block", 800, 600, blue, 0, kDecoded, 0xFFFFFF00u},
        {"offset into the middle of the block", 800, 600, blue, 0, kDecoded, 9},
        {"no preview", 800, 600, "", 0, kDecoded},
    };
    for (const auto& c : cases) {
        std::string source = WriteCameraJpeg("camera.jpg", c.width, c.height, c.preview, c.orientation);
        if (c.previewOffset != 0) {
            std::string bytes = ReadFileBytes(source);
            ASSERT_TRUE(SetPreviewOffset(bytes, c.previewOffset)) << c.name;
            WriteFileBytes(source, bytes);
        }
        const std::string target = TempFolder() + "/thumbnail.jpg";
        ASSERT_TRUE(SaveThumbnail("image/jpeg", source, 48, 48, target)) << c.name;
        const PictureInfo info = InspectPicture(target);
        EXPECT_EQ(info.width, 48) << c.name;
        EXPECT_EQ(info.height, 48) << c.name;
        // No tag and tag 1 both say the picture stands as stored.
        EXPECT_EQ(std::max(info.orientation, 1), std::max(c.orientation, 1)) << c.name;
        EXPECT_EQ(SourceOf(target), c.source) << c.name;
        const vips::VImage written = vips::VImage::new_from_file(target.c_str());
        EXPECT_EQ(written.get_typeof("jpeg-thumbnail-data"), 0u)
            << c.name << ": the preview is carried along";
        EXPECT_EQ(written.get_typeof("exif-ifd0-Make"), 0u) << c.name << ": the camera is named";
        EXPECT_EQ(written.get_typeof("exif-ifd3-GPSLatitudeRef"), 0u)
            << c.name << ": the position is carried";
    }
}

// From the preview or from the picture, the thumbnail keeps the source's orientation tag, resolution and
// colour profile.
TEST_F(EmbeddedThumbnailTest, TheThumbnailKeepsTheOrientationResolutionAndProfileOfTheSource) {
    VipsBlob* srgb = vips::VImage::profile_load("srgb");
    size_t length = 0;
    const auto* bytes = static_cast<const char*>(vips_blob_get(srgb, &length));
    const std::string profile(bytes, length);
    vips_area_unref(VIPS_AREA(srgb));
    const struct {
        std::string preview;
        const char* source;
    } cases[] = {{SolidJpeg(160, 120, {20, 20, 220}), kEmbedded}, {"", kDecoded}};
    for (const auto& c : cases) {
        const std::string camera = WriteCameraJpeg("camera.jpg", 800, 600, c.preview, 6);
        const vips::VImage image =
            vips::VImage::new_from_file(camera.c_str())
                .copy_memory()
                .copy(vips::VImage::option()->set("xres", 300 / 25.4)->set("yres", 150 / 25.4));
        vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.data(), profile.size());
        const std::string source = SharePath("profiled.jpg");
        image.jpegsave(source.c_str());
        const std::string target = TempFolder() + "/thumbnail.jpg";
        ASSERT_TRUE(SaveThumbnail("image/jpeg", source, 48, 48, target)) << c.source;
        EXPECT_EQ(SourceOf(target), c.source);
        const vips::VImage written = vips::VImage::new_from_file(target.c_str());
        EXPECT_EQ(written.get_int(VIPS_META_ORIENTATION), 6) << c.source;
        EXPECT_NEAR(written.xres() * 25.4, 300, 0.5) << c.source;
        EXPECT_NEAR(written.yres() * 25.4, 150, 0.5) << c.source;
        ASSERT_NE(written.get_typeof(VIPS_META_ICC_NAME), 0u) << c.source;
        size_t keptLength = 0;
        const void* kept = written.get_blob(VIPS_META_ICC_NAME, &keptLength);
        EXPECT_EQ(std::string(static_cast<const char*>(kept), keptLength), profile) << c.source;
    }
}

// A PNG's EXIF block may carry a preview too; it is never taken for a PNG, whose reader cannot check it.
TEST_F(EmbeddedThumbnailTest, APngIsDecodedWhateverItsExifCarries) {
    const std::string camera = WriteCameraJpeg("camera.jpg", 800, 600, SolidJpeg(160, 120, {20, 20, 220}), 6);
    const std::string source = SharePath("camera.png");
    vips::VImage::new_from_file(camera.c_str()).pngsave(source.c_str());
    const std::string target = TempFolder() + "/thumbnail.png";
    ASSERT_TRUE(SaveThumbnail("image/png", source, 48, 48, target));
    EXPECT_EQ(InspectPicture(target).width, 48);
    EXPECT_EQ(SourceOf(target), kDecoded);
}

// Larger pictures are made from the picture itself: a preview is too small for them.
TEST_F(EmbeddedThumbnailTest, ScaledPicturesDecodeThePicture) {
    const std::string source = WriteCameraJpeg("camera.jpg", 800, 600, SolidJpeg(160, 120, {20, 20, 220}), 6);
    const std::string target = TempFolder() + "/small.jpg";
    ASSERT_TRUE(SaveScaledImage("image/jpeg", source, 320, 480, target));
    EXPECT_EQ(SourceOf(target), kDecoded);
    const vips::VImage written = vips::VImage::new_from_file(target.c_str());
    EXPECT_EQ(written.get_int(VIPS_META_ORIENTATION), 6);
    EXPECT_EQ(written.get_typeof("exif-ifd0-Make"), 0u);
    EXPECT_EQ(written.get_typeof("jpeg-thumbnail-data"), 0u);
}

}  // namespace
