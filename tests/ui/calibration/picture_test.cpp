// The calibration picture: each eye's patch row sits at the height its small label marks, the big
// letter names the eye, and the stroke letters blend and clip as drawn.
#include <gtest/gtest.h>

#include <array>

#include "ui/calibration/picture/picture.h"

namespace nuvra::ui::calibration {
namespace {

using Pixel = std::array<std::uint8_t, 3>;

Pixel at(const std::vector<std::uint8_t>& rgba, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * kPictureWidth + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

constexpr Pixel kGrey{128, 128, 128}, kWhite{255, 255, 255}, kRed{230, 40, 40};

// The rows of the white patch (x 340..489) in column 400.
std::pair<std::uint32_t, std::uint32_t> white_patch_rows(const std::vector<std::uint8_t>& picture) {
    std::uint32_t first = kPictureHeight, last = 0;
    for (std::uint32_t y = 0; y < kPictureHeight; ++y)
        if (at(picture, 400, y) == kWhite) first = std::min(first, y), last = y;
    return {first, last};
}

// Rows where the small label in column 238..262 has any light stroke pixel.
std::pair<std::uint32_t, std::uint32_t> label_rows(const std::vector<std::uint8_t>& picture, std::uint32_t from,
                                                   std::uint32_t to) {
    std::uint32_t first = kPictureHeight, last = 0;
    for (std::uint32_t y = from; y < to; ++y)
        for (std::uint32_t x = 230; x < 270; ++x)
            if (at(picture, x, y)[0] > 150) first = std::min(first, y), last = y;
    return {first, last};
}

TEST(CalibrationPicture, EachEyesPatchRowSitsAtItsLabelledHeight) {
    struct Case {
        bool right_eye;
        std::uint32_t top;
        std::uint32_t label_from, label_to;  // where that eye's label is searched
    };
    for (const Case& c : {Case{false, 420, 430, 500}, Case{true, 580, 590, 660}}) {
        const auto picture = calibration_picture_build(c.right_eye);
        ASSERT_EQ(picture.size(), std::size_t{kPictureWidth} * kPictureHeight * 4);
        const auto [first, last] = white_patch_rows(picture);
        EXPECT_EQ(first, c.top) << c.right_eye;
        EXPECT_EQ(last, c.top + 89) << c.right_eye;
        EXPECT_EQ(patch_row_top(c.right_eye), c.top);
        // The label of this eye's height lies within the row's height.
        const auto [label_first, label_last] = label_rows(picture, c.label_from, c.label_to);
        EXPECT_GE(label_first, first);
        EXPECT_LE(label_last, last);
        EXPECT_EQ(at(picture, 800, c.top + 45), kRed);
        EXPECT_EQ(at(picture, 800, c.top - 1), kGrey);
        EXPECT_EQ(picture[3], 255);
    }
    // The big letter: "L" at the top left of the left eye's picture only.
    const auto left = calibration_picture_build(false), right = calibration_picture_build(true);
    EXPECT_EQ(at(left, 90, 110), kWhite);
    EXPECT_EQ(at(right, 90, 110), kGrey);
    EXPECT_EQ(at(right, 1760, 110), kWhite);
}

TEST(CalibrationPicture, StrokeLettersCoverTheirCentreLineAndClipAtTheEdges) {
    std::vector<std::uint8_t> rgb(40 * 30 * 3, 0);
    const RgbCanvas canvas{rgb, 40, 30};
    draw_stroke_letter(canvas, 'Q', 5, 5, 20, 0xFFFFFF);
    EXPECT_EQ(std::count(rgb.begin(), rgb.end(), 0), static_cast<long>(rgb.size()));
    // Size 20: half stroke 1.4; the "L" stem runs down x = 10 from y 5 to 25.
    draw_stroke_letter(canvas, 'L', 10, 5, 20, 0x0000FF);  // red in the low byte
    const auto px = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * 40 + x) * 3]; };
    EXPECT_EQ(px(9, 15)[0], 255);  // centre 9.5 lies 0.5 from the line: full coverage
    EXPECT_EQ(px(9, 15)[2], 0);
    EXPECT_EQ(px(12, 15)[0], 0);   // 2.5 from the line: beyond w + 0.5 = 1.9
    // Far outside on every side: nothing breaks and the inside part is drawn.
    draw_stroke_letter(canvas, 'R', -10, 20, 30, 0xFFFFFF);
    draw_stroke_letter(canvas, 'L', 35, -5, 30, 0xFFFFFF);
    EXPECT_GT(px(7, 28)[0], 0);
}

}  // namespace
}  // namespace nuvra::ui::calibration
