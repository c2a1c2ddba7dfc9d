/*
 * Checks that FindEncoder compares the whole type name, ignoring only case, and returns null for a
 * type it has no encoder for.
 */
#include <gtest/gtest.h>

#include <string>

#include "PictureFixture.h"
#include "http/images/ImageEncoders.h"

namespace {

TEST(ImageEncodersTest, EveryPictureTypeHasAnEncoderFoundWithoutRegardToCase) {
    for (const PictureFormat& format : kAllFormats) {
        std::string upper(format.mimeType);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& type : {std::string(format.mimeType), upper}) {
            const ImageEncoder* encoder = FindEncoder(type);
            ASSERT_NE(encoder, nullptr) << type;
            // A lookup in upper case still yields the entry with the format's own spelling.
            EXPECT_EQ(encoder->mimeType, format.mimeType);
            EXPECT_FALSE(encoder->saver.empty());
        }
    }
}

TEST(ImageEncodersTest, OtherTypesHaveNone) {
    // The shortened name, trailing space and bare subtype would slip through a prefix or substring
    // comparison.
    for (const char* type : {"", "text/plain", "image/webp", "image/jpe", "image/jpeg ", "jpeg", "image/"}) {
        EXPECT_EQ(FindEncoder(type), nullptr) << type;
    }
}

}  // namespace
