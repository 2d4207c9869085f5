#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ui/context.h"
#include "ui/draw.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::begin;

TEST(UiFrame, ScaleFollowsTheSurfaceAndReferenceHeight) {
    struct Case {
        std::uint32_t width, height;
        float reference;
        float scale, logical_width, logical_height;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1920, 1080, 1080, 1, 1920, 1080},
        {3840, 2160, 1080, 2, 1920, 1080},
        {1000, 500, 1000, 0.5f, 2000, 1000},
        {0, 0, 1080, 1.0f / 1080, 1080, 1080},  // 1 x 1 pixel: width 1 / scale
        {800, 600, 0.5f, 600, 800.0f / 600, 1},  // below 1 counts as 1
        {800, 600, nan, 600, 800.0f / 600, 1},
    };
    for (const Case& c : cases) {
        UiContext ctx;
        ui_frame_begin(ctx, {}, c.width, c.height, c.reference);
        EXPECT_FLOAT_EQ(ctx.scale, c.scale) << c.width << "x" << c.height << " ref " << c.reference;
        EXPECT_FLOAT_EQ(ctx.logical_width, c.logical_width);
        EXPECT_FLOAT_EQ(ctx.logical_height, c.logical_height);
        EXPECT_EQ(ctx.frame, 1u);
    }
}

TEST(UiFrame, TopmostEnteredLayerWins) {
    struct Case {
        std::initializer_list<std::uint8_t> entered;
        std::uint8_t current;
    };
    const Case cases[] = {
        {{}, 1},     {{5}, 5},    {{5, 7}, 7},  {{9, 2}, 9},  {{3, 4}, 4},
        {{0}, 0},    {{2}, 2},    {{0, 2}, 0},  {{0, 3}, 3},  {{1}, 1},  // layer 1 has no counter
    };
    for (const Case& c : cases) {
        UiContext ctx;
        begin(ctx);
        for (const std::uint8_t layer : c.entered) ctx_enter_layer(ctx, layer);
        EXPECT_EQ(ctx_current_layer(ctx), c.current);
    }
}

TEST(UiFrame, LeavingALayerTwiceStopsAtZero) {
    UiContext ctx;
    begin(ctx);
    ctx_enter_layer(ctx, layer::Popup);
    ctx_leave_layer(ctx, layer::Popup);
    ctx_leave_layer(ctx, layer::Popup);
    EXPECT_EQ(ctx.layer_counters[layer::Popup], 0u);
    ctx_enter_layer(ctx, layer::Panel);
    EXPECT_EQ(ctx_current_layer(ctx), layer::Panel);
}

TEST(UiFrame, FrameBeginEmptiesListsAndRollsRects) {
    UiContext ctx;
    begin(ctx);
    ctx_enter_layer(ctx, layer::Panel);
    ctx_fill_rect(ctx, {0, 0, 10, 10}, {1, 1, 1, 1}, 0, 0.5f);
    ctx_add_blocking_rect(ctx, {0, 0, 100, 100});
    ctx_add_modal_rect(ctx, {5, 5, 5, 5});
    ctx.hits.modal_record = {true, {1, 2, 3, 4}};
    ctx.pointers[0] = {true, 3, 4, pointer_flag::Held | pointer_flag::Pressed | (7u << 24)};
    ctx.flags.focus_targets_accepted = false;

    begin(ctx, 16);
    EXPECT_TRUE(ctx.layers[layer::Panel].primitives.empty());
    ASSERT_EQ(ctx.hits.previous_blocking.size(), 1u);
    EXPECT_EQ(ctx.hits.previous_blocking[0].layer, layer::Panel);
    EXPECT_TRUE(ctx.hits.blocking.empty());
    EXPECT_EQ(ctx.hits.previous_modal.size(), 1u);
    EXPECT_TRUE(ctx.hits.previous_modal_record.is_present);
    EXPECT_FALSE(ctx.hits.modal_record.is_present);
    EXPECT_EQ(ctx.pointers[0].flags, pointer_flag::Held | (7u << 24));  // edges cleared, held and byte 3 stay
    EXPECT_FALSE(ctx.flags.focus_targets_accepted);                     // kept across frames
    EXPECT_EQ(ctx_current_layer(ctx), layer::Base);
}

TEST(UiDraw, GroupValuesAndClipGoIntoTheRecord) {
    UiContext ctx;
    ui_frame_begin(ctx, {}, 3840, 2160, 1080);  // scale 2
    ctx_fill_rect(ctx, {10, 20, 30, 40}, {0.2f, 0.4f, 0.6f, 0.8f}, 4, 0.5f);
    const PrimitiveRecord& plain = ctx.layers[layer::Base].primitives.at(0);
    EXPECT_EQ(plain.clip, kUnclipped);
    EXPECT_FLOAT_EQ(plain.fill.a, 0.8f);
    EXPECT_EQ(plain.depth, 0.0f);
    EXPECT_EQ((Rect{plain.x, plain.y, plain.w, plain.h}), (Rect{20, 40, 60, 80}));
    EXPECT_FLOAT_EQ(plain.corner_radius, 8);

    ctx_push_group(ctx, {.alpha = 0.5f, .depth = 1.5f, .slide = 5});
    ctx_push_clip(ctx, {0, 0, 100, 50});
    ctx_fill_rect_bordered(ctx, {10, 20, 30, 40}, {0.2f, 0.4f, 0.6f, 0.8f}, {{1, 1, 1, 1}, -3}, 0, 0.5f);
    const PrimitiveRecord& grouped = ctx.layers[layer::Base].primitives.at(1);
    EXPECT_FLOAT_EQ(grouped.fill.a, 0.4f);
    EXPECT_FLOAT_EQ(grouped.fill.g, 0.4f);  // RGB as given
    EXPECT_FLOAT_EQ(grouped.border.a, 0.5f);
    EXPECT_EQ(grouped.border_width, 0.0f);  // negative widths are recorded as 0
    EXPECT_FLOAT_EQ(grouped.x, 30);
    EXPECT_FLOAT_EQ(grouped.depth, 1.5f);
    EXPECT_EQ(grouped.clip, (Corners{10, 0, 210, 100}));  // offset applied, then scaled
}

TEST(UiDraw, PopupLayerEscapesAPanelClip) {
    UiContext ctx;
    begin(ctx);
    ctx_enter_layer(ctx, layer::Panel);
    ctx_push_clip(ctx, {0, 0, 100, 100});
    ctx_fill_rect(ctx, {0, 0, 10, 10}, {1, 1, 1, 1}, 0, 0.5f);
    ctx_enter_layer(ctx, layer::Popup);  // a dropdown list opened from the panel
    ctx_fill_rect(ctx, {0, 0, 10, 10}, {1, 1, 1, 1}, 0, 0.5f);
    EXPECT_EQ(ctx.layers[layer::Panel].primitives.at(0).clip, (Corners{0, 0, 100, 100}));
    EXPECT_EQ(ctx.layers[layer::Popup].primitives.at(0).clip, kUnclipped);
}

TEST(UiDraw, ShadowBackdropAndIconRecords) {
    UiContext ctx;
    begin(ctx);
    ctx_draw_shadow(ctx, {10, 10, 50, 20}, 4, {{0, 0, 0, 0.5f}, 3, 4, 0});
    const PrimitiveRecord& shadow = ctx.layers[layer::Base].shadows.at(0);
    EXPECT_EQ((Rect{shadow.x, shadow.y, shadow.w, shadow.h}), (Rect{13, 14, 50, 20}));
    EXPECT_EQ(shadow.softness, 0.0f);
    EXPECT_EQ(shadow.kind, primitive_kind::Shadow);
    ctx_draw_shadow(ctx, {10, 10, 50, 20}, 4, {{0, 0, 0, 0.5f}, 0, 0, 6});
    const PrimitiveRecord& blurred = ctx.layers[layer::Base].shadows.at(1);
    EXPECT_EQ((Rect{blurred.x, blurred.y, blurred.w, blurred.h}), (Rect{4, 4, 62, 32}));
    EXPECT_EQ(blurred.corner_radius, 7.0f);
    EXPECT_EQ(blurred.params[0], 3.0f);

    ctx_push_group(ctx, {.alpha = 0});
    ctx_draw_backdrop_panel(ctx, {0, 0, 10, 10}, {1, 1, 1, 1}, {}, 0, 0.5f, {0.85f, 0, 0.5f});
    EXPECT_FALSE(ctx.flags.backdrop_needed);
    ctx_pop_group(ctx);
    ctx_draw_backdrop_panel(ctx, {0, 0, 10, 10}, {1, 1, 1, 1}, {}, 0, 0.5f, {0, 0, 0.5f});
    EXPECT_FALSE(ctx.flags.backdrop_needed);
    ctx_draw_backdrop_panel(ctx, {0, 0, 10, 10}, {1, 1, 1, 0.5f}, {}, 0, 0.5f, {0.85f, 2, 0.5f});
    EXPECT_TRUE(ctx.flags.backdrop_needed);
    EXPECT_FLOAT_EQ(ctx.layers[layer::Base].primitives.back().params[0], 0.85f);

    ctx_draw_icon(ctx, {0, 0, 20, 20}, 144, {1, 1, 1, 1});
    EXPECT_EQ(ctx.layers[layer::Base].icons.at(0).icon, 144.0f);
}

TEST(UiDraw, ScreenRectIsTheVisiblePart) {
    UiContext ctx;
    ui_frame_begin(ctx, {}, 200, 100, 100);
    EXPECT_EQ(ctx_screen_rect(ctx, {-50, -50, 1000, 1000}), (Rect{0, 0, 200, 100}));
    ctx_push_clip(ctx, {0, 0, 50, 50});
    const Rect outside = ctx_screen_rect(ctx, {60, 10, 20, 20});
    EXPECT_TRUE(outside.w == 0 || outside.h == 0);
    EXPECT_EQ(ctx_screen_rect(ctx, {40, 40, 20, 20}), (Rect{40, 40, 10, 10}));
}

TEST(UiDraw, ContentExtentIgnoresPopupsAndShadows) {
    UiContext ctx;
    begin(ctx);
    ctx.is_tracking_extent = true;
    ctx.extent_bottom = -std::numeric_limits<float>::infinity();
    ctx_fill_rect(ctx, {0, 100, 10, 20}, {1, 1, 1, 1}, 0, 0.5f);
    ctx_draw_shadow(ctx, {0, 500, 10, 20}, 0, {});
    ctx_enter_layer(ctx, layer::Tooltip);
    ctx_fill_rect(ctx, {0, 900, 10, 20}, {1, 1, 1, 1}, 0, 0.5f);
    EXPECT_EQ(ctx.extent_bottom, 120.0f);
}

}  // namespace
}  // namespace nuvra::ui
