#include <gtest/gtest.h>

#include <cstring>

#include "video/pipeline/edit_chain/params/histogram_plan.h"
#include "video/pipeline/edit_chain/params/overlay_tables.h"
#include "video/pipeline/edit_chain/params/source_rect.h"
#include "video/pipeline/edit_chain/params/thumbnail_layout.h"

namespace nuvra::video::pipeline::edit_chain {
namespace {

TEST(ThumbnailLayout, TilesKeepTheAspectWithinTheBudget) {
    struct Case {
        std::size_t n;
        float aspect;
        ThumbnailLayout want;
    };
    const Case cases[] = {
        {1, 1.5f, {384, 256, 1, 1, 384, 256}},
        {100, 1.0f, {205, 205, 10, 10, 2050, 2050}},
        {1, 0.1f, {384, 2048, 1, 1, 384, 2048}},
        {3, 1.0f, {384, 384, 2, 2, 768, 768}},
    };
    for (const Case& c : cases) {
        const ThumbnailLayout got = thumbnail_layout(c.n, c.aspect);
        EXPECT_EQ(got.tile_width, c.want.tile_width) << c.n << " tiles";
        EXPECT_EQ(got.tile_height, c.want.tile_height);
        EXPECT_EQ(got.columns, c.want.columns);
        EXPECT_EQ(got.rows, c.want.rows);
        EXPECT_EQ(got.atlas_width, c.want.atlas_width);
        EXPECT_EQ(got.atlas_height, c.want.atlas_height);
    }
    EXPECT_EQ(reduce_chain(1000, 800, 384, 256).size(), 1u);
    const auto chain = reduce_chain(6000, 4000, 384, 256);
    EXPECT_EQ(chain.front(), (std::array<std::uint32_t, 2>{1500, 1000}));
    EXPECT_EQ(chain.back(), (std::array<std::uint32_t, 2>{384, 256}));
}

TEST(ThumbnailStaleness, DepthMattersOnlyToDepthMasks) {
    editor::stack::EditParams plain, depth_masked;
    depth_masked.local[0].mask.push({.shape = editor::mask_list::DepthRangeShape{}});
    depth_masked.local_count = 1;
    for (const auto& [blocks, stale_on_depth] : {std::pair{plain, false}, std::pair{depth_masked, true}}) {
        const std::optional<std::vector<editor::stack::EditParams>> tiles = std::vector{blocks};
        ThumbnailFacts::Made made{.source_generation = 4, .blocks = {blocks}, .depth = true, .depth_generation = 1};
        ThumbnailFacts f{.tiles = &tiles, .views = 2, .source_loaded = true, .editing = true, .driver_asks = true,
                         .source_generation = 4, .has_depth = true, .depth_generation = 1, .made = &made};
        EXPECT_FALSE(thumbnails_stale(f));
        f.depth_generation = 2;
        EXPECT_EQ(thumbnails_stale(f), stale_on_depth);
        f.source_generation = 5;
        EXPECT_TRUE(thumbnails_stale(f));
    }
}

TEST(HistogramPlan, SamplesAndWorkgroups) {
    struct Case {
        std::uint32_t w, h, step, columns, rows, workgroups;
    };
    const Case cases[] = {{6000, 4000, 6, 1000, 667, 64}, {1920, 1080, 2, 960, 540, 64}, {200, 100, 1, 200, 100, 64},
                          {40, 40, 1, 40, 40, 7}};
    for (const Case& c : cases) {
        const HistogramPlan p = histogram_plan(c.w, c.h);
        EXPECT_EQ(p.step, c.step);
        EXPECT_EQ(p.columns, c.columns);
        EXPECT_EQ(p.rows, c.rows);
        EXPECT_EQ(p.workgroups, c.workgroups);
    }
    std::vector<std::uint32_t> words(2 * kHistogramWordsPerView, 1);
    EXPECT_EQ(cut_histograms(words, 1, 2.0f).size(), 1u);
    EXPECT_EQ(cut_histograms(std::span(words).first(kHistogramWordsPerView + 5), 2, 1.0f).size(), 1u);
}

TEST(OverlayTables, LensRowsAndEdges) {
    const LensCharacterRow& ideal = lens_character_row(1);
    EXPECT_EQ(ideal.kind, 0);
    EXPECT_EQ(ideal.blades, 0);
    EXPECT_EQ(lens_character_row(12).blades, 11);  // beyond the table: modern
    const auto edges = lens_edge_block(0, 1000, 1000);
    EXPECT_FLOAT_EQ(edges[0], 4);
    EXPECT_NEAR(edges[1], 1.2533141f, 1e-6f);
    EXPECT_FLOAT_EQ(edges[2], 2);
    const auto block = overlay_uniform_block({.view_mode = 1, .anaglyph_style = 4});
    float flag;
    std::memcpy(&flag, block.data() + 24, 4);
    EXPECT_EQ(flag, 1.0f);
}

TEST(EyeSourceRect, PackingsAndGaps) {
    using settings::ViewMode;
    EXPECT_EQ(eye_source_rect(ViewMode::SbsFull, 1, 0, 0, 1080), (EyeRect{0.5f, 1, 0.5f, 0}));
    const EyeRect shifted = eye_source_rect(ViewMode::SbsHalf, 0, 108, 0, 1080);
    EXPECT_NEAR(shifted.scale_y, 0.9f, 1e-6f);
    EXPECT_NEAR(shifted.offset_y, 0.1f, 1e-6f);
    EXPECT_EQ(eye_source_rect(ViewMode::TbFull, 1, 0, 0, 1000), (EyeRect{1, 0.5f, 0, 0.5f}));
    EXPECT_EQ(eye_source_rect(ViewMode::TwoD, 1, 5, 5, 1000), EyeRect{});
}

}  // namespace
}  // namespace nuvra::video::pipeline::edit_chain
