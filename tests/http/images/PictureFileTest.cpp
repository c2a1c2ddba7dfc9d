#include <gtest/gtest.h>

#include <string>
#include <vips/vips8>

#include "PictureFixture.h"
#include "http/images/PictureFile.h"

namespace {

using PictureFileTest = PictureTest;

// A forged header is refused before any pixel is decoded. GIF and BMP are decoded whole into memory and
// so have a smaller limit than the formats decoded a strip at a time.
TEST_F(PictureFileTest, DeclaredSizesBeyondTheLimitsAreRefusedBeforeDecoding) {
    const struct {
        PictureFormat format;
        int width, height;
        bool opened;
    } cases[] = {
        {kJpeg, 16384, 16384, true},  // exactly the limit
        {kJpeg, 16385, 16384, false}, {kJpeg, 65535, 65535, false}, {kGif, 8192, 8192, true},
        {kGif, 8193, 8192, false},    {kGif, 16000, 16000, false},
    };
    for (const auto& c : cases) {
        const std::string name = "p." + std::string(c.format.suffix);
        SCOPED_TRACE(name + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string path = WritePicture(name, 64, 48, c.format);
        WriteFileBytes(path, WithDeclaredSize(ReadFileBytes(path), c.format, c.width, c.height));
        const std::optional<Picture> picture = OpenPicture(path);
        ASSERT_EQ(picture.has_value(), c.opened);
        if (picture) {
            EXPECT_EQ(picture->image.width(), c.width);
            EXPECT_EQ(picture->image.height(), c.height);
        }
    }
}

// How a test picture is encoded beyond its format.
enum class Encoding { Plain, Interlaced, Wide16 };

// A flat width x height picture of `bands` bands in share/name.
std::string WriteEncoded(const std::string& path, int width, int height, int bands, Encoding encoding,
                         const PictureFormat& format) {
    vips::VImage image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", bands));
    image = (image + 100).cast(encoding == Encoding::Wide16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR);
    const bool interlaced = encoding != Encoding::Plain;
    if (format.suffix == "png") {
        image.pngsave(path.c_str(), vips::VImage::option()
                                        ->set("interlace", interlaced)
                                        ->set("bitdepth", encoding == Encoding::Wide16 ? 16 : 8));
    } else if (format.suffix == "jpg") {
        image.jpegsave(path.c_str(), vips::VImage::option()->set("interlace", interlaced));
    } else if (format.suffix == "gif") {
        image.gifsave(path.c_str());
    } else {
        image.magicksave(path.c_str(), vips::VImage::option()->set("format", "bmp"));
    }
    return path;
}

// Pictures decoded whole are refused from their header when that decode needs more than the budget;
// pictures decoded a strip at a time open within any budget.
TEST_F(PictureFileTest, PicturesDecodedWholeAreHeldToTheBudget) {
    const struct {
        const char* what;
        PictureFormat format;
        int bands;
        Encoding encoding;
        int64_t bytes;  // needed for 100 x 80 pixels; 0: decoded a strip at a time
    } cases[] = {
        {"interlaced PNG", kPng, 3, Encoding::Interlaced, 100 * 80 * 3},
        {"interlaced 16-bit RGBA PNG", kPng, 4, Encoding::Wide16, 100 * 80 * 4 * 2},
        {"progressive JPEG (16-bit coefficients)", kJpeg, 3, Encoding::Interlaced, 100 * 80 * 3 * 2},
        {"GIF (an RGBA frame)", kGif, 3, Encoding::Plain, 100 * 80 * 4},
        {"BMP", kBmp, 3, Encoding::Plain, 100 * 80 * kBmpBytesPerPixel},
        {"PNG", kPng, 4, Encoding::Plain, 0},
        {"baseline JPEG", kJpeg, 3, Encoding::Plain, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteEncoded(SharePath("p." + std::string(c.format.suffix)), 100, 80,
                                              c.bands, c.encoding, c.format);
        if (c.bytes == 0) {
            EXPECT_TRUE(OpenPicture(path, 1).has_value());
            continue;
        }
        EXPECT_TRUE(OpenPicture(path, c.bytes).has_value());
        EXPECT_FALSE(OpenPicture(path, c.bytes - 1).has_value());
    }
}

// A BMP's size is read from its own header, because the reader behind it decodes every pixel while it
// reads the header: a small file that claims a large picture is refused before that.
TEST_F(PictureFileTest, BmpClaimingALargePictureIsRefusedBeforeDecoding) {
    const struct {
        int width, height;
        bool opened;
    } cases[] = {
        {100, 80, true},
        {100, -80, true},     // rows from the top
        {8192, 8192, false},  // 64 Mi pixels are beyond the budget
        {-100, 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string path = WriteEncoded(SharePath("p.bmp"), 100, 80, 3, Encoding::Plain, kBmp);
        std::string bytes = ReadFileBytes(path);
        for (int i = 0; i < 4; ++i) {
            bytes[18 + i] = char(uint32_t(c.width) >> (8 * i));
            bytes[22 + i] = char(uint32_t(c.height) >> (8 * i));
        }
        WriteFileBytes(path, bytes);
        EXPECT_EQ(OpenPicture(path).has_value(), c.opened);
    }
}

}  // namespace
