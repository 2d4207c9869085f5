// The CPU side of the refinement: straight segments of small pictures made here (steps, a turn,
// size limits, the region mapping) and the text of the fine-structure stage costs.
#include <gtest/gtest.h>

#include <vector>

#include "video/pipeline/refine/line_segments.h"
#include "video/pipeline/refine/stage_costs.h"

namespace nuvra::video::pipeline::refine {
namespace {

struct Grey {
    std::uint32_t w, h;
    std::vector<std::uint8_t> px;
    Grey(std::uint32_t width, std::uint32_t height, std::uint8_t fill = 0) : w(width), h(height), px(std::size_t{width} * height, fill) {}
    void set(std::uint32_t x, std::uint32_t y, std::uint8_t v) { px[std::size_t{y} * w + x] = v; }
    std::vector<LineSegment> segments(FrameRegion region = {}) const { return find_line_segments({w, h, px}, region); }
};

// 0 left of column `edge`, 255 from it on.
Grey vertical_step(std::uint32_t side, std::uint32_t edge) {
    Grey g(side, side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = edge; x < side; ++x) g.set(x, y, 255);
    return g;
}

void expect_segment(const LineSegment& s, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(s.x0, x0, 1e-5f);
    EXPECT_NEAR(s.y0, y0, 1e-5f);
    EXPECT_NEAR(s.x1, x1, 1e-5f);
    EXPECT_NEAR(s.y1, y1, 1e-5f);
}

TEST(LineSegments, AVerticalStepGivesOneEdgeColumnAndOneSegmentMappedThroughTheRegion) {
    const Grey step = vertical_step(200, 100);
    const auto whole = step.segments();
    ASSERT_EQ(whole.size(), 1u);
    expect_segment(whole[0], 0.4975f, 0.0275f, 0.4975f, 0.9725f);
    const auto part = step.segments({0.25f, 0.5f, 0.5f, 0.5f});
    ASSERT_EQ(part.size(), 1u);
    expect_segment(part[0], 0.49875f, 0.51375f, 0.49875f, 0.98625f);
}

TEST(LineSegments, PicturesWithNothingToFindGiveNone) {
    Grey horizontal(200, 200);  // a step whose edge pixels lie on row 5: dropped at the border
    for (std::uint32_t y = 6; y < 200; ++y)
        for (std::uint32_t x = 0; x < 200; ++x) horizontal.set(x, y, 255);
    Grey weak(200, 200);  // strongest magnitude 4 x 12 = 48 < 51
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 100; x < 200; ++x) weak.set(x, y, 12);
    const Grey step = vertical_step(200, 100), near_border = vertical_step(200, 3), uniform(200, 200, 128), narrow(10, 500);
    struct Case {
        const char* name;
        GreyPicture picture;
    };
    const Case cases[] = {
        {"zero width", {0, 200, step.px}},
        {"a buffer one byte short", {200, 200, std::span(step.px).first(200 * 200 - 1)}},
        {"10 x 500", {10, 500, narrow.px}},
        {"uniform", {200, 200, uniform.px}},
        {"a step between columns 2 and 3", {200, 200, near_border.px}},
        {"a horizontal step on row 5", {200, 200, horizontal.px}},
        {"too weak to be an edge", {200, 200, weak.px}},
    };
    for (const Case& c : cases) EXPECT_TRUE(find_line_segments(c.picture, {}).empty()) << c.name;
}

TEST(LineSegments, AThinLineThatTurnsByARightAngleEndsItsChainAtTheCorner) {
    // A one-pixel bright line down column 60 from row 20 to 120, then right along row 120.
    Grey turn(200, 200);
    for (std::uint32_t y = 20; y <= 120; ++y) turn.set(60, y, 255);
    for (std::uint32_t x = 60; x <= 160; ++x) turn.set(x, 120, 255);
    const auto found = turn.segments();
    ASSERT_FALSE(found.empty());
    for (const LineSegment& s : found) {
        // Every segment is either vertical or horizontal: no chain runs round the corner.
        const bool vertical = std::abs(s.x1 - s.x0) < 0.02f;
        const bool horizontal = std::abs(s.y1 - s.y0) < 0.02f;
        EXPECT_TRUE(vertical != horizontal) << s.x0 << "," << s.y0 << " - " << s.x1 << "," << s.y1;
    }
}

TEST(LineSegments, APictureAboveFullHdIsReducedFirst) {
    // The same vertical step at 1921 x 1080 (reduced to 1920 x 1080) and at 1920 x 1080: one long
    // segment at the step in both, within a pixel of each other.
    std::vector<LineSegment> results[2];
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t w = 1920 + std::uint32_t(i);
        Grey g(w, 1080);
        for (std::uint32_t y = 0; y < 1080; ++y)
            for (std::uint32_t x = 960; x < w; ++x) g.set(x, y, 255);
        results[i] = g.segments();
        ASSERT_EQ(results[i].size(), 1u) << w;
        EXPECT_GT(results[i][0].y1 - results[i][0].y0, 0.9f);
    }
    EXPECT_NEAR(results[0][0].x0, results[1][0].x0, 1.0f / 1920);
}

TEST(FineStageCosts, TheTextListsTheStagesThatRanUpToTheEnd) {
    struct Case {
        FineStageCosts costs;
        const char* text;
    };
    const Case cases[] = {
        {{{{kStageRan, 0.4211f}, {kStageRan, 1.0f}, {kStageRan, 0.1f}}},
         "lattice detection 0.42 ms, lattice flattening 1.00 ms, thin lines 0.10 ms"},
        {{{{0, 0.5f}, {0, 0.5f}, {kStageRan, 0.256f}}}, "thin lines 0.26 ms"},
        {{{{kStageListEnd, 0.5f}, {kStageRan, 0.5f}, {kStageRan, 0.5f}}}, ""},
        {{{{kStageRan, 2.0f}, {kStageListEnd, 0.0f}, {kStageRan, 0.5f}}}, "lattice detection 2.00 ms"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_fine_stage_costs(c.costs), c.text);

    const PassTime times[] = {{"motion", 3.0f}, {"thin-lines", 0.25f}, {"lattice-detection", 1.0f}, {"thin-lines", 0.5f}};
    const auto costs = fine_stage_costs(times);
    ASSERT_TRUE(costs);
    EXPECT_EQ(format_fine_stage_costs(*costs), "lattice detection 1.00 ms, thin lines 0.75 ms");
    const PassTime other[] = {{"motion", 3.0f}};
    EXPECT_FALSE(fine_stage_costs(other));
}

}  // namespace
}  // namespace nuvra::video::pipeline::refine
