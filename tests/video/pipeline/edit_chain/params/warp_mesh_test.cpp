#include <gtest/gtest.h>

#include "video/pipeline/edit_chain/params/warp_mesh.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

using editor::stack::WarpLink;
using editor::stack::WarpParams;

TEST(WarpGrid, CatmullRomThroughTheGridPoints) {
    EyeWarpGrid g{};
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = {static_cast<float>(i), -static_cast<float>(i)};
    EXPECT_EQ(sample_warp_grid(g, 0, 0), (Point2{0, 0}));
    EXPECT_EQ(sample_warp_grid(g, 4, 4), (Point2{24, -24}));
    // Along a row of values 10..14 (linear) the Catmull-Rom midpoint is the mean.
    EXPECT_NEAR(sample_warp_grid(g, 2.5f, 2)[0], 12.5f, 1e-5f);
}

TEST(WarpGrid, LinkModesShareTheGridBetweenTheEyes) {
    WarpParams w;
    w.disp[12] = {0.02f, 0.01f};
    w.link = WarpLink::Single;
    EXPECT_EQ(eye_warp_grid(w, true)[12], (Point2{0.02f, 0.01f}));
    EXPECT_EQ(eye_warp_grid(w, false)[12], (Point2{0, 0}));
    w.link = WarpLink::Opposed;
    EXPECT_EQ(eye_warp_grid(w, false)[12], (Point2{-0.01f, 0.01f}));
    w.disp[0] = {1, 1};  // border points never move
    EXPECT_EQ(eye_warp_grid(w, true)[0], (Point2{0, 0}));
}

TEST(WarpMesh, CountsOrderAndAssists) {
    const WarpParams neutral;
    const auto mesh = build_warp_mesh(neutral, nullptr, true, 1.5f, 32, 32);
    ASSERT_EQ(mesh.size(), 6144u);
    // The first cell: top-left, top-right, bottom-left, top-right, bottom-right, bottom-left.
    const float s = 1.0f / 32;
    const Point2 want[] = {{0, 0}, {s, 0}, {0, s}, {s, 0}, {s, s}, {0, s}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(mesh[i].x, want[i][0]);
        EXPECT_FLOAT_EQ(mesh[i].y, want[i][1]);
        EXPECT_FLOAT_EQ(mesh[i].u, want[i][0]);
    }

    WarpParams assisted;
    assisted.assists[0] = {.anchor = {0.5f, 0.5f}, .shift = {0.02f, 0}, .radius = 0.3f};
    // Without a disparity grid an assist moves nothing.
    for (const WarpVertex& v : build_warp_mesh(assisted, nullptr, true, 1, 8, 8)) EXPECT_EQ(v.x, v.u);
    DisparityGrid grid{2, 2, {0.05f, 0.05f, 0.05f, 0.05f}};
    const auto left = build_warp_mesh(assisted, &grid, true, 1, 8, 8);
    const auto right = build_warp_mesh(assisted, &grid, false, 1, 8, 8);
    // The vertex at the centre: cell (4, 4)'s top-left corner.
    const std::size_t centre = (4 * 8 + 4) * 6;
    EXPECT_NEAR(left[centre].x - left[centre].u, 0.02f, 1e-6f);
    EXPECT_NEAR(right[centre].x - right[centre].u, -0.02f, 1e-6f);
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain
