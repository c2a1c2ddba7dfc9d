#include <gtest/gtest.h>

#include <string>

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

}  // namespace
