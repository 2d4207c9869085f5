#include <gtest/gtest.h>

#include "ui/focus.h"
#include "ui/pointer.h"
#include "ui/scroll.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::begin;
using testing::kPress;
using testing::pointer;

constexpr Rect kViewport{100, 100, 200, 300};

TEST(UiScroll, ThumbAndWheelByContentHeight) {
    struct Case {
        float content;
        bool scrolls;
        float thumb_height;
        float offset_after_wheel;  // one notch down, step 40, from offset 0
    };
    const Case cases[] = {
        {100, false, 294, 0},     // shorter: the wheel is left for others
        {300, false, 294, 0},     // exactly the viewport
        {600, true, 147, 0},      // one notch down moves up: offset stays clamped at 0
        {100000, true, 24, 0},
    };
    for (const Case& c : cases) {
        UiContext ctx;
        begin(ctx);
        pointer(ctx, 150, 150, 0);
        ctx.wheel_delta = 1;
        ScrollState state;
        const ScrollOutput out = scroll_area(state, ctx, {kViewport, c.content, 40});
        EXPECT_EQ(out.scrolls, c.scrolls) << c.content;
        EXPECT_FLOAT_EQ(out.thumb_height, c.thumb_height) << c.content;
        EXPECT_EQ(out.offset, c.offset_after_wheel) << c.content;
        EXPECT_EQ(ctx.flags.wheel_consumed, c.scrolls) << c.content;
        EXPECT_FLOAT_EQ(out.content_width, c.scrolls ? 186 : 200);
        EXPECT_FLOAT_EQ(out.bar_x, 289);
    }
}

TEST(UiScroll, FirstAreaDrawnUnderThePointerTakesTheWheel) {
    UiContext ctx;
    begin(ctx);
    pointer(ctx, 150, 150, 0);
    ctx.wheel_delta = -2;  // two notches towards the end
    ScrollState outer{.offset = 0}, inner{.offset = 0};
    EXPECT_EQ(scroll_area(outer, ctx, {kViewport, 1000, 40}).offset, 80.0f);
    EXPECT_EQ(scroll_area(inner, ctx, {{120, 120, 100, 100}, 1000, 40}).offset, 0.0f);
}

TEST(UiScroll, DraggingTheThumbToTheBottomReachesTheEnd) {
    UiContext ctx;
    ScrollState state;
    const ScrollParams params{kViewport, 600, 40};
    begin(ctx);
    pointer(ctx, 293, 110, kPress);  // on the thumb (track top 103, thumb 147 high)
    ScrollOutput out = scroll_area(state, ctx, params);
    EXPECT_EQ(out.dragging_slot, 0);
    begin(ctx, 16);
    pointer(ctx, 293, 110 + 147, pointer_flag::Held);  // the whole travel
    out = scroll_area(state, ctx, params);
    EXPECT_FLOAT_EQ(out.offset, 300);
    EXPECT_FLOAT_EQ(out.thumb_top, 103 + 147);
    begin(ctx, 32);
    pointer(ctx, 293, 900, pointer_flag::Held);  // beyond: clamped
    EXPECT_FLOAT_EQ(scroll_area(state, ctx, params).offset, 300);
    begin(ctx, 48);
    pointer(ctx, 293, 900, pointer_flag::Released);
    EXPECT_EQ(scroll_area(state, ctx, params).dragging_slot, kNoSlot);
}

TEST(UiScroll, NewlyFocusedRowIsScrolledIntoView) {
    struct Case {
        Rect row;  // where the row was drawn last frame
        float offset;
    };
    const Case cases[] = {
        {{100, 450, 150, 30}, 500 + 88},  // below: its bottom 8 above the viewport's bottom
        {{100, 50, 150, 30}, 500 - 58},   // above: its top 8 below the viewport's top
        {{100, 450, 150, 400}, 500 + 342},  // taller than the viewport: its top first
        {{100, 200, 150, 30}, 500},       // already visible
    };
    for (const Case& c : cases) {
        UiContext ctx;
        begin(ctx);
        ctx_push_clip(ctx, kViewport);
        ctx_focus_target(ctx, 7, c.row, 4);
        begin(ctx, 16);
        focus_set(ctx.focus, 7);
        ScrollState state{.offset = 500};
        EXPECT_FLOAT_EQ(scroll_area(state, ctx, {kViewport, 5000, 40}).offset, c.offset) << c.row.y;
    }
}

TEST(UiResizeHandle, DragsWithinLimitsAndResetsOnADoublePress) {
    const ResizeHandleParams params{
        .x = 500, .y = 0, .height = 400, .value = 300, .min = 200, .max = 600, .grows_right = true};
    UiContext ctx;
    ResizeHandleState state;
    begin(ctx, 0);
    pointer(ctx, 502, 100, kPress);
    EXPECT_FALSE(resize_handle(state, ctx, testing::at_ms(0), params).is_dragging);
    EXPECT_EQ(ctx.flags.cursor_request, 0);
    begin(ctx, 16);
    pointer(ctx, 300, 100, pointer_flag::Held);  // 202 to the left: would be 98
    const ResizeHandleResponse narrowed = resize_handle(state, ctx, testing::at_ms(16), params);
    EXPECT_TRUE(narrowed.is_dragging);
    EXPECT_EQ(narrowed.value, 200.0f);
    begin(ctx, 32);
    pointer(ctx, 900, 100, pointer_flag::Released);  // released outside the strip
    EXPECT_FALSE(resize_handle(state, ctx, testing::at_ms(32), params).is_dragging);
    EXPECT_EQ(state.dragging_slot, kNoSlot);

    // Two presses without movement: 400 ms apart reset, 600 ms apart start two drags.
    for (const auto& [gap_ms, resets] : {std::pair{400, true}, std::pair{600, false}}) {
        ResizeHandleState fresh;
        begin(ctx, 1000);
        pointer(ctx, 500, 10, kPress);
        resize_handle(fresh, ctx, testing::at_ms(1000), params);
        begin(ctx, 1016);
        pointer(ctx, 500, 10, pointer_flag::Released);
        resize_handle(fresh, ctx, testing::at_ms(1016), params);
        begin(ctx, 1000 + gap_ms);
        pointer(ctx, 500, 10, kPress);
        const ResizeHandleResponse second = resize_handle(fresh, ctx, testing::at_ms(1000 + gap_ms), params);
        EXPECT_EQ(second.is_reset_requested, resets) << gap_ms;
        EXPECT_EQ(fresh.dragging_slot == 0, !resets) << gap_ms;
    }
}

TEST(UiResizeHandle, IndicatorIsAGradientUnlessInsetIsZero) {
    UiContext ctx;
    begin(ctx);
    resize_handle_indicator(true, ctx, {.x = 500, .y = 0, .height = 400, .indicator_inset = 20});
    resize_handle_indicator(true, ctx, {.x = 500, .y = 0, .height = 400, .indicator_inset = 0});
    resize_handle_indicator(false, ctx, {.x = 500, .y = 0, .height = 400});
    const auto& prims = ctx.layers[layer::Base].primitives;
    ASSERT_EQ(prims.size(), 2u);
    EXPECT_EQ(prims[0].kind, primitive_kind::GradientV);
    EXPECT_EQ((Rect{prims[0].x, prims[0].y, prims[0].w, prims[0].h}), (Rect{499, 20, 2, 360}));
    EXPECT_EQ(prims[0].params[1], 40.0f);
    EXPECT_EQ(prims[1].kind, primitive_kind::Rect);
    EXPECT_EQ((Rect{prims[1].x, prims[1].y, prims[1].w, prims[1].h}), (Rect{499, 0, 2, 400}));
}

}  // namespace
}  // namespace nuvra::ui
