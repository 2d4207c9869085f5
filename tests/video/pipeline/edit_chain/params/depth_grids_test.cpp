#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "video/pipeline/edit_chain/params/depth_grids.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(DisparityRow, FoldOversGapsAndHoles) {
    // Every sample folds over: the row is one hole and becomes 0.
    const std::vector<float> folding{2.0f, 1.5f, 1.0f, 0.5f};  // every pair folds over or lands outside
    for (float v : warp_disparity_row(folding)) EXPECT_EQ(v, 0.0f);

    // One finite value fills both sides with its value.
    const std::vector<float> single{kNaN, kNaN, 0.0f, kNaN, kNaN};
    const auto filled = warp_disparity_row(single);
    for (float v : filled) EXPECT_FLOAT_EQ(v, 0.0f);

    // A step of exactly two pixels is still drawn; 2.01 pixels leaves a hole that the nearer
    // side's far neighbour fills.
    const float w = 10;
    std::vector<float> two(10, 0.0f), over(10, 0.0f);
    for (int i = 5; i < 10; ++i) two[i] = 2 / w, over[i] = 2.01f / w;
    for (float v : warp_disparity_row(two)) EXPECT_FALSE(std::isnan(v));
    const auto gap = warp_disparity_row(over);
    // Pixels 5 to 7 lie in the gap; pixel 8, the larger neighbour, fills them so that each samples
    // the source position pixel 8 samples.
    ASSERT_FALSE(std::isnan(gap[8]));
    for (int p : {5, 6, 7}) EXPECT_NEAR(gap[p], (w * gap[8] - 8 + p) / w, 1e-6f);
}

TEST(DisparityRow, EqualNeighboursOfAHoleFillFromTheRight) {
    // Pixels 2 and 3 receive nothing between two equal neighbours.
    const std::vector<float> row{0.0f, 0.0f, 0.35f, 0.35f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const auto out = warp_disparity_row(row);
    EXPECT_NEAR(out[2], -0.2f, 1e-6f);  // (10 x 0 - 4 + 2) / 10: the right neighbour, pixel 4
    EXPECT_NEAR(out[3], -0.1f, 1e-6f);
}

TEST(LineFit, TrimsAndRefusesTooFewPairs) {
    std::vector<Point2> pairs;
    for (int i = 0; i < 79; ++i) pairs.push_back({static_cast<float>(i), 2.0f * i + 1 + (i % 7 == 0 ? 50.0f : 0.0f)});
    const auto fit = fit_trimmed_line(pairs, 3);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->slope, 2.0f, 1e-3f);
    EXPECT_NEAR(fit->intercept, 1.0f, 1e-2f);
    pairs.resize(63);
    EXPECT_FALSE(fit_trimmed_line(pairs, 1));
    std::vector<Point2> flat(100, Point2{1, 1});
    EXPECT_FALSE(fit_trimmed_line(flat, 1));
}

TEST(EyeDepthSize, StaysBetweenHalfAndWholeOutput) {
    const EyeTransform identity;
    EXPECT_EQ(eye_depth_size(640, 512, 1000, 800, identity), (std::array<std::uint32_t, 2>{640, 512}));
    EXPECT_EQ(eye_depth_size(3000, 2400, 1000, 800, identity), (std::array<std::uint32_t, 2>{1500, 1200}));
    EyeTransform flat;
    flat.linear = {0, 0, 0, 0};
    EXPECT_EQ(eye_depth_footprint(100, 100, 50, 50, flat), 1.0f);
    EXPECT_NEAR(eye_depth_footprint(100, 100, 50, 50, identity), 2.0f, 1e-5f);
}

TEST(SquareGrid, CornersAndOutOfRangeBytes) {
    const std::vector<std::uint8_t> grid{0, 51, 102, 255};
    EXPECT_FLOAT_EQ(sample_square_grid(grid, 2, {0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(sample_square_grid(grid, 2, {1, 1}), 1.0f);
    EXPECT_FLOAT_EQ(sample_square_grid(grid, 2, {0.5f, 0.5f}), (0 + 51 + 102 + 255) / 4.0f / 255.0f);
    const std::vector<std::uint8_t> short_grid{255};
    EXPECT_FLOAT_EQ(sample_square_grid(short_grid, 2, {1, 1}), 0.0f);
}

TEST(DisparityGridSampling, BilinearWithinTheGrid) {
    DisparityGrid g{2, 1, {0.0f, 0.1f}};
    EXPECT_FLOAT_EQ(disparity_at(g, {0.5f, 0.5f}), 0.05f);
    EXPECT_FLOAT_EQ(disparity_at(g, {2.0f, 0.0f}), 0.1f);
    EXPECT_EQ(disparity_at(DisparityGrid{}, {0.5f, 0.5f}), 0.0f);
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain
