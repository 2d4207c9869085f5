// Fine depth: tile positions, the box filter's mirrored borders, the blend's feathering at the
// picture border and the 8-bit image's size cap and in-place updates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "depth/fine/fine_depth.h"

namespace nuvra::depth::fine {
namespace {

TEST(FineTileStarts, PositionsCoverTheAxisOnTheStep) {
    struct Case {
        std::uint32_t tile, step, total;
        std::vector<std::uint32_t> starts;
    };
    for (const Case& c : std::vector<Case>{{1024, 4, 3000, {0, 656, 1316, 1976}},
                                           {512, 1, 512, {0}},
                                           {512, 1, 300, {0}},
                                           {100, 1, 101, {0, 1}}})
        EXPECT_EQ(fine_tile_starts(c.tile, c.step, c.total), c.starts) << c.tile << " " << c.total;
}

TEST(BoxBlurAxis, MirrorsWithTheEdgeSampleRepeated) {
    const std::vector<double> line{1, 2, 3};
    const auto rows = box_blur_axis(line, 3, 1, 2, true);
    EXPECT_DOUBLE_EQ(rows[0], (2 + 1 + 1 + 2 + 3) / 5.0);  // 1.8
    EXPECT_EQ(box_blur_axis(line, 3, 1, 0, true), line);
    // Along columns the same line stood up gives the same values.
    EXPECT_EQ(box_blur_axis(line, 1, 3, 2, false), rows);
}

std::vector<float> ramp_map(std::uint32_t s) {
    std::vector<float> map(std::size_t{s} * s);
    for (std::uint32_t y = 0; y < s; ++y)
        for (std::uint32_t x = 0; x < s; ++x) map[std::size_t{y} * s + x] = static_cast<float>(x + y);
    return map;
}

TEST(FineDepth, TilesBlendFullyAtThePictureBorderAndLeaveUncoveredCellsOnTheBase) {
    const std::uint32_t s = 16;
    FineDepthGrids grids = make_fine_grids(ramp_map(s), s, 64, 64, 1);
    ASSERT_EQ(grids.grid_w, 64u);
    const auto base = grids.base;
    merge_fine_tile(grids, {0, 0, 32}, ramp_map(s), s);
    // The corner cell of a top-left tile is not faded; the inner edge is.
    EXPECT_FLOAT_EQ(grids.weight_sum[0], 1.0f);
    EXPECT_LT(grids.weight_sum[31], 0.1f);
    // Cells no tile covered show the base in the image.
    std::optional<FineDepthImage> image;
    fine_depth_pass(ValueRange{0, 126}, {0, 0, 32}, image, grids);
    ASSERT_TRUE(image);
    const std::size_t far = 63 * 64 + 63;
    EXPECT_EQ(image->bytes[far], static_cast<std::uint8_t>(std::round(base[far] / 126.0f * 255.0f)));
    // A tile clipped to one cell changes nothing.
    const auto before = grids.weight_sum;
    merge_fine_tile(grids, {63, 63, 32}, ramp_map(s), s);
    EXPECT_EQ(grids.weight_sum, before);
}

TEST(FineDepth, WithARangeOnlyTheTilesRectangleIsRewritten) {
    const std::uint32_t s = 16;
    FineDepthGrids grids = make_fine_grids(ramp_map(s), s, 64, 64, 1);
    std::optional<FineDepthImage> image;
    fine_depth_pass(ValueRange{0, 30}, {0, 0, 32}, image, grids);
    ASSERT_TRUE(image);
    image->bytes.assign(image->bytes.size(), 7);
    std::vector<float> high(std::size_t{s} * s, 30.0f);
    merge_fine_tile(grids, {32, 32, 32}, high, s);
    fine_depth_pass(ValueRange{0, 30}, {32, 32, 32}, image, grids);
    EXPECT_EQ(image->bytes[0], 7);                    // outside the tile: untouched
    EXPECT_NE(image->bytes[40 * 64 + 40], 7);         // inside: rewritten
    // Without a range the whole image is made again.
    fine_depth_pass(std::nullopt, {32, 32, 32}, image, grids);
    EXPECT_NE(image->bytes[0], 7);
}

TEST(FineDepth, TheImageIsCappedAt2048OnItsLongerSide) {
    struct Case {
        std::uint32_t w, h, image_w, image_h;
    };
    for (const Case& c : std::vector<Case>{{4000, 3000, 2048, 1536}, {1, 5000, 1, 2048}, {300, 200, 300, 200}}) {
        FineDepthGrids grids = make_fine_grids(std::vector<float>(4, 1.0f), 2, c.w, c.h, 1);
        std::optional<FineDepthImage> image;
        fine_depth_pass(std::nullopt, {}, image, grids);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.image_w);
        EXPECT_EQ(image->height, c.image_h);
    }
}

TEST(FineDepth, TheHalfImageIsNormalisedToTheRange) {
    FineDepthGrids grids = make_fine_grids(std::vector<float>{0, 10, 0, 10}, 2, 2, 2, 1);
    const HalfImage half = fine_depth_half_image(grids, ValueRange{0, 10});
    ASSERT_EQ(half.values.size(), 4u);
    EXPECT_EQ(half.values[0], 0x0000);  // 0.0
    EXPECT_EQ(half.values[1], 0x3C00);  // 1.0
}

}  // namespace
}  // namespace nuvra::depth::fine
