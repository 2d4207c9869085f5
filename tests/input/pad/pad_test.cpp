// Padding repeats the last column and row (never a black or transparent border) and crops.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "input/pad/pad.h"

namespace nuvra::input::pad {
namespace {

// Pixel (x, y) of a test picture: R = x, G = y, B = 7, A = 200.
std::vector<std::uint8_t> coordinates(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 200});
    return pixels;
}

std::vector<std::uint8_t> pixel(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
                                std::uint32_t y) {
    const auto at = pixels.begin() + (std::size_t{y} * width + x) * 4;
    return {at, at + 4};
}

TEST(PadToSize, OddSidesGrowByRepeatingTheLastColumnAndRow) {
    const auto padded = pad_to_size(coordinates(101, 75), 101, 75, 102, 76);
    ASSERT_EQ(padded.size(), 102u * 76 * 4);
    EXPECT_EQ(pixel(padded, 102, 101, 10), (std::vector<std::uint8_t>{100, 10, 7, 200}));
    EXPECT_EQ(pixel(padded, 102, 40, 75), (std::vector<std::uint8_t>{40, 74, 7, 200}));
    EXPECT_EQ(pixel(padded, 102, 101, 75), (std::vector<std::uint8_t>{100, 74, 7, 200}));
    EXPECT_EQ(pixel(padded, 102, 100, 74), (std::vector<std::uint8_t>{100, 74, 7, 200}));
}

TEST(PadToSize, ASmallerTargetKeepsTheTopLeft) {
    const auto cropped = pad_to_size(coordinates(4, 4), 4, 4, 2, 2);
    EXPECT_EQ(cropped, (std::vector<std::uint8_t>{0, 0, 7, 200, 1, 0, 7, 200, 0, 1, 7, 200, 1, 1, 7, 200}));
}

TEST(PadToSize, WidePixelsPadTheSameWay) {
    const std::vector<std::uint16_t> source{1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 1 pixels
    const auto padded = pad_to_size_wide(source, 2, 1, 4, 2);
    const std::vector<std::uint16_t> row{1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8};
    std::vector<std::uint16_t> expected = row;
    expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(padded, expected);
}

}  // namespace
}  // namespace nuvra::input::pad
