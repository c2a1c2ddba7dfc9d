#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vips/vips8>

#include "PictureFixture.h"
#include "http/images/ImageScaling.h"

namespace {

TEST(ImageScalingTest, ImageMimeTypeIsThePictureTypeOfTheExtension) {
    const struct {
        std::string_view path;
        std::string_view type;
    } cases[] = {
        {"/s/a.jpg", "image/jpeg"}, {"/s/a.JPEG", "image/jpeg"},
        {"/s/a.png", "image/png"},  {"/s/a.Gif", "image/gif"},
        {"/s/a.tif", "image/tiff"}, {"/s/a.tiff", "image/tiff"},
        {"/s/a.bmp", "image/bmp"},  {"/s/a.txt", ""},
        {"/s/a.pdf", ""},           {"/s/a", ""},
        {"/s/a.webp", ""},          {"/s/a.jpg/b", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetImageMimeType(c.path), c.type) << c.path;
}

TEST(ImageScalingTest, ScaledSizeFitsTheLongerSideToTheLargerSideOfTheBox) {
    const struct {
        int64_t width, height;
        int a, b;
        int64_t scaledWidth, scaledHeight;
    } cases[] = {
        {4000, 3000, 320, 480, 480, 360},
        {4000, 3000, 768, 1024, 1024, 768},
        {3000, 4000, 320, 480, 360, 480},
        {400, 300, 320, 480, 480, 360},  // enlarged: only a picture inside the box as given is kept
        {1000, 1000, 320, 480, 480, 480},
        {1001, 1000, 320, 480, 480, 479},  // rounded down
        {1000, 1001, 320, 480, 479, 480},
        {5000, 2, 320, 480, 480, 0},
        {3'000'000, 5'000'000, 768, 1024, 614, 1024},  // the products need 64 bits
        {5'000'000, 3'000'000, 768, 1024, 1024, 614},
        {0, 100, 320, 480, 0, 0},
    };
    for (const auto& c : cases) {
        const ImageSize size = ScaledImageSize(c.width, c.height, c.a, c.b);
        EXPECT_EQ(size.width, c.scaledWidth) << c.width << " x " << c.height;
        EXPECT_EQ(size.height, c.scaledHeight) << c.width << " x " << c.height;
    }
}

using SaveTest = PictureTest;

// A picture already 48 wide or 48 high is written at its own size, in the format of the requested type
// (here differing from the source's, which shows the picture was encoded anew rather than copied).
TEST_F(SaveTest, ThumbnailOfAPictureWithOneSideOf48KeepsItsOwnSize) {
    const struct { int width, height; } cases[] = {{48, 100}, {100, 48}, {48, 48}, {48, 4000}};
    for (const auto& c : cases) {
        const std::string source = WritePicture("p.png", c.width, c.height, kPng);
        const std::string target = TempFolder() + "/out";
        ASSERT_TRUE(SaveThumbnail("image/jpeg", source, 48, 48, target));
        const PictureInfo out = InspectPicture(target);
        EXPECT_EQ(out.loader, "jpegload");
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
    }
}

TEST_F(SaveTest, ScaledPictureWithASideAlreadyAtTheScaledSizeKeepsItsOwnSize) {
    const std::string source = WritePicture("p.png", 1024, 500, kPng);
    const std::string target = TempFolder() + "/out";
    ASSERT_TRUE(SaveScaledImage("image/jpeg", source, 768, 1024, target));
    const PictureInfo out = InspectPicture(target);
    EXPECT_EQ(out.loader, "jpegload");
    EXPECT_EQ(out.width, 1024);
    EXPECT_EQ(out.height, 500);
}

// Nothing that is not one of the five picture formats is read, whatever its name says, and a failure
// leaves no file at the target, not even one that was there before.
TEST_F(SaveTest, FilesThatAreNotReadablePicturesFailAndLeaveNoTarget) {
    const std::string jpeg = ReadFileBytes(WritePicture("forged.jpg", 64, 48, kJpeg));
    const std::string gif = ReadFileBytes(WritePicture("forged.gif", 64, 48, kGif));
    vips::VImage::black(20, 20).ppmsave(SharePath("p.ppm").c_str());
    const struct {
        std::string name;
        std::optional<std::string> bytes;  // nothing: the file does not exist
    } cases[] = {
        {"empty.jpg", ""},
        {"text.jpg", "Dear diary, today I took no pictures.\n"},
        {"matrix.png", "2 2\n1 2\n3 4\n"},               // the library would read this as a matrix
        {"ppm.jpg", ReadFileBytes(SharePath("p.ppm"))},  // a picture, but not of a format served
        {"forged.jpg", WithDeclaredSize(jpeg, kJpeg, 65535, 65535)},
        {"forged.gif", WithDeclaredSize(gif, kGif, 16000, 16000)},
        {"missing.jpg", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string source = SharePath(c.name);
        if (c.bytes) WriteFileBytes(source, *c.bytes);
        const std::string target = TempFolder() + "/out";
        WriteFileBytes(target, "reserved");
        EXPECT_FALSE(SaveThumbnail("image/jpeg", source, 48, 48, target)) << c.name;
        EXPECT_FALSE(FileExists(target)) << c.name;
        WriteFileBytes(target, "reserved");
        EXPECT_FALSE(SaveScaledImage("image/jpeg", source, 320, 480, target)) << c.name;
        EXPECT_FALSE(FileExists(target)) << c.name;
    }
}

// A picture whose end is missing is shown as far as it goes, as picture viewers do.
TEST_F(SaveTest, TruncatedJpegGivesAPictureOfTheFullSize) {
    const std::string source = WritePicture("cut.jpg", 800, 600, kJpeg);
    const std::string whole = ReadFileBytes(source);
    WriteFileBytes(source, whole.substr(0, whole.size() / 2));
    const std::string target = TempFolder() + "/out";
    ASSERT_TRUE(SaveThumbnail("image/jpeg", source, 48, 48, target));
    const PictureInfo out = InspectPicture(target);
    EXPECT_EQ(out.width, 48);
    EXPECT_EQ(out.height, 48);
}

TEST_F(SaveTest, PictureThatWouldScaleToNothingFails) {
    const std::string source = WritePicture("sliver.png", 5000, 2, kPng);
    const std::string target = TempFolder() + "/out";
    EXPECT_FALSE(SaveScaledImage("image/png", source, 320, 480, target));
    EXPECT_FALSE(FileExists(target));
}

TEST_F(SaveTest, TypeWithoutEncoderFails) {
    const std::string source = WritePicture("p.png", 400, 300, kPng);
    const std::string target = TempFolder() + "/out";
    EXPECT_FALSE(SaveThumbnail("", source, 48, 48, target));
    EXPECT_FALSE(SaveScaledImage("text/plain", source, 320, 480, target));
    EXPECT_FALSE(FileExists(target));
}

}  // namespace
