#include <gtest/gtest.h>

#include <vector>

#include "http/images/AreaResize.h"

namespace {

PixelBuffer Grey(int width, int height, std::vector<unsigned char> samples) {
    return PixelBuffer{width, height, 1, std::move(samples)};
}

// Each output pixel is the mean of the source area it covers, a pixel partly covered counting for its
// part; the two sides are resized independently.
TEST(AreaResizeTest, EachPixelIsTheMeanOfTheAreaItCovers) {
    const struct {
        const char* name;
        PixelBuffer source;
        int width, height;
        std::vector<unsigned char> expected;
    } cases[] = {
        {"halved across", Grey(4, 1, {0, 100, 200, 250}), 2, 1, {50, 225}},
        {"three into two", Grey(3, 1, {0, 90, 210}), 2, 1, {30, 170}},  // (0 + 45) / 1.5, (45 + 210) / 1.5
        {"down only", Grey(1, 4, {0, 100, 200, 250}), 1, 2, {50, 225}},
        {"both ways", Grey(2, 2, {0, 100, 200, 60}), 1, 1, {90}},
        {"grown", Grey(2, 1, {10, 250}), 4, 1, {10, 10, 250, 250}},
        {"same size", Grey(2, 1, {7, 9}), 2, 1, {7, 9}},
    };
    for (const auto& c : cases) {
        const PixelBuffer resized = ResizeByAreaAverage(c.source, c.width, c.height);
        EXPECT_EQ(resized.width, c.width) << c.name;
        EXPECT_EQ(resized.height, c.height) << c.name;
        EXPECT_EQ(resized.samples, c.expected) << c.name;
    }
}

// Colour channels are averaged each on its own, never with each other.
TEST(AreaResizeTest, ChannelsStayApart) {
    const PixelBuffer source{2, 1, 3, {255, 0, 10, 255, 0, 30}};
    EXPECT_EQ(ResizeByAreaAverage(source, 1, 1).samples, (std::vector<unsigned char>{255, 0, 20}));
}

}  // namespace
