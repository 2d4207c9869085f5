#include <gtest/gtest.h>

#include <cmath>

#include "video/pipeline/edit_chain/params/brush_dabs.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

BrushStroke stroke(std::vector<editor::mask_list::Point> points, float size = 0.2f, float flow = 1) {
    BrushStroke s;
    s.points = std::move(points);
    s.size = size;
    s.flow = flow;
    return s;
}

TEST(DabPlacement, SpacingCarriesAcrossPoints) {
    const PictureTransform t = neutral_picture_transform(1);
    const BrushStroke two = stroke({{0.01f, 0.5f}, {0.99f, 0.5f}});
    const auto dabs = place_dabs(std::span(&two, 1), t);
    ASSERT_EQ(dabs.size(), 20u);
    for (std::size_t i = 0; i < dabs.size(); ++i) EXPECT_NEAR(dabs[i].x, 0.01f + 0.05f * i, 1e-5f);
    EXPECT_NEAR(dabs[0].ry, 0.2f, 1e-6f);

    const BrushStroke three = stroke({{0.01f, 0.5f}, {0.99f, 0.5f}, {1.2f, 0.5f}});
    const auto more = place_dabs(std::span(&three, 1), t);
    ASSERT_GT(more.size(), 20u);
    EXPECT_NEAR(more[20].x, 0.99f + 0.02f, 1e-5f);

    const BrushStroke single = stroke({{0.3f, 0.3f}});
    EXPECT_EQ(place_dabs(std::span(&single, 1), t).size(), 1u);
    const BrushStroke short_one = stroke({{0.3f, 0.3f}, {0.31f, 0.3f}});
    EXPECT_EQ(place_dabs(std::span(&short_one, 1), t).size(), 1u);
}

TEST(DabPlacement, FlowAndRadiusLimits) {
    const PictureTransform t = neutral_picture_transform(2);
    struct Case {
        float size, flow, ry, alpha;
    };
    const Case cases[] = {{0.9f, 1, 0.5f, 1}, {0, 0, 0.002f, 0}, {0.1f, 0.5f, 0.1f, 1 - std::pow(0.5f, 0.125f)}};
    for (const Case& c : cases) {
        const BrushStroke s = stroke({{0.5f, 0.5f}}, c.size, c.flow);
        const BrushDab d = place_dabs(std::span(&s, 1), t).front();
        EXPECT_NEAR(d.ry, c.ry, 1e-6f);
        EXPECT_NEAR(d.rx, c.ry / 2, 1e-6f);  // x radii in layer widths of an aspect-2 picture
        EXPECT_NEAR(d.alpha, c.alpha, 1e-6f);
    }
}

TEST(LayerDecision, UnchangedAppendOrFull) {
    const PictureTransform t = neutral_picture_transform(1);
    const BrushStroke s = stroke({{0.1f, 0.5f}, {0.5f, 0.5f}});
    const auto dabs = place_dabs(std::span(&s, 1), t);
    BrushLayerCache cache{.kind = BrushLayerCache::Kind::Plain, .dabs = dabs, .key = 9};
    EXPECT_EQ(decide_layer(BrushLayerCache{}, 9, dabs, false, 0, std::nullopt).kind, LayerDecision::Kind::Full);
    EXPECT_EQ(decide_layer(cache, 9, dabs, false, 0, std::nullopt).kind, LayerDecision::Kind::Unchanged);
    auto longer = dabs;
    longer.push_back(dabs.back());
    const LayerDecision append = decide_layer(cache, 9, longer, false, 0, std::nullopt);
    EXPECT_EQ(append.kind, LayerDecision::Kind::Append);
    EXPECT_EQ(append.from, dabs.size());
    auto moved = dabs;
    moved[0].x += 0.01f;
    EXPECT_EQ(decide_layer(cache, 9, moved, false, 0, std::nullopt).kind, LayerDecision::Kind::Full);
    EXPECT_EQ(decide_layer(cache, 9, dabs, true, 0, std::nullopt).kind, LayerDecision::Kind::Full);  // now guided
    BrushLayerCache guided = cache;
    guided.kind = BrushLayerCache::Kind::Guided;
    guided.guide_generation = 3;
    EXPECT_EQ(decide_layer(guided, 9, dabs, true, 4, std::nullopt).kind, LayerDecision::Kind::Full);  // a new guide
}

TEST(BrushSizes, GuideAndLayer) {
    EXPECT_EQ(brush_guide_size(2.0f), (std::array<std::uint32_t, 2>{2048, 1024}));
    EXPECT_EQ(brush_guide_size(0.5f), (std::array<std::uint32_t, 2>{1024, 2048}));
    EXPECT_EQ(brush_guide_size(0.0f), (std::array<std::uint32_t, 2>{2, 2048}));
    EXPECT_EQ(brush_layer_size(4096, 100), (std::array<std::uint32_t, 2>{4096, 100}));
    EXPECT_EQ(brush_layer_size(8192, 6000), (std::array<std::uint32_t, 2>{4096, 3000}));
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain
