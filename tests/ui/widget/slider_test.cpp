#include "ui/widget/slider.h"

#include <gtest/gtest.h>

#include "../ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;
using testing::begin;
using testing::pointer;

// A 222-wide slider: 22 thumb, so the track runs 200 pixels from x = 111 to 311.
constexpr Rect kRect{100, 100, 222, 28};

struct DragCase {
    float to_x;
    float expected;
};

TEST(SliderTest, DraggedValueClampsToTheEndsAndSnapsToTheStep) {
    for (const DragCase c : {DragCase{900, 10}, DragCase{-50, 0}, DragCase{111 + 200 * 0.37f, 3.5f}, DragCase{111 + 200 * 0.63f, 6.5f}}) {
        SCOPED_TRACE(c.to_x);
        SliderState state;
        UiContext ctx;
        const SliderParams params{.step = 0.5f, .rect = kRect, .value = 0, .range_a = 0, .range_b = 10};
        begin(ctx, 0);
        pointer(ctx, 200, 114, testing::kPress);  // on the track, away from the thumb
        SliderResponse r = slider_draw(state, ctx, at_ms(0), params);
        EXPECT_TRUE(r.is_active);
        begin(ctx, 16);
        pointer(ctx, c.to_x, 300, pointer_flag::Held);  // the drag goes on outside the rect
        r = slider_draw(state, ctx, at_ms(16), params);
        EXPECT_FLOAT_EQ(r.value, c.expected);
        EXPECT_EQ(r.is_changed, c.expected != 0);
        // The release frame keeps the value it is given and ends the drag.
        begin(ctx, 32);
        pointer(ctx, 150, 114, pointer_flag::Released);
        const SliderParams after{.step = 0.5f, .rect = kRect, .value = r.value, .range_a = 0, .range_b = 10};
        r = slider_draw(state, ctx, at_ms(32), after);
        EXPECT_FLOAT_EQ(r.value, c.expected);
        EXPECT_FALSE(r.is_changed);
        EXPECT_EQ(state.dragging_slot, 2);
    }
}

TEST(SliderTest, SwappedOrBadRangeAndValue) {
    SliderState state;
    UiContext ctx;
    begin(ctx);
    SliderResponse r = slider_draw(state, ctx, at_ms(0), {.rect = kRect, .value = 12, .range_a = 10, .range_b = 1});
    EXPECT_FLOAT_EQ(r.value, 10);
    EXPECT_TRUE(r.is_changed);
    begin(ctx, 16);
    r = slider_draw(state, ctx, at_ms(16), {.rect = kRect, .value = std::nanf(""), .range_a = 1, .range_b = 10});
    EXPECT_FLOAT_EQ(r.value, 1);
    EXPECT_TRUE(r.is_changed);
}

TEST(SliderTest, KeysStepFromTheNearestStep) {
    struct Case {
        float value;
        std::uint32_t key;
        float expected;
    };
    for (const Case c : {Case{3.04f, key::Larger, 3.1f}, Case{1.5f, key::PageForward, 1}, Case{5, key::Last, 10},
                         Case{5, key::Smaller, 4.9f}}) {
        SCOPED_TRACE(c.key);
        SliderState state;
        UiContext ctx;
        begin(ctx);
        ctx.focus.focused_widget = state.widget;
        ctx.focus.key_events = {{named_key(c.key), 0}};
        const SliderResponse r =
            slider_draw(state, ctx, at_ms(0), {.step = 0.1f, .rect = kRect, .value = c.value, .range_a = 1, .range_b = 10});
        EXPECT_NEAR(r.value, c.expected, 1e-5);
        EXPECT_TRUE(r.is_active);
    }
}

TEST(SliderTest, SecondPressWithin500MsIsADoublePressAndAThirdIsNot) {
    SliderState state;
    UiContext ctx;
    const SliderParams params{.rect = kRect, .value = 0, .range_a = 0, .range_b = 1};
    bool doubles[3]{};
    const std::int64_t times[3] = {0, 400, 700};
    for (int i = 0; i < 3; ++i) {
        begin(ctx, times[i]);
        pointer(ctx, 111, 114, testing::kPressRelease);
        doubles[i] = slider_draw(state, ctx, at_ms(times[i]), params).is_double_press;
    }
    EXPECT_FALSE(doubles[0]);
    EXPECT_TRUE(doubles[1]);
    EXPECT_FALSE(doubles[2]);
}

TEST(SliderTest, HeldAxisStepsTheHoveredSliderFromTheNextFrame) {
    SliderState state;
    UiContext ctx;
    const SliderParams params{.step = 1, .axis_target = 77, .rect = kRect, .value = 5, .range_a = 0, .range_b = 10};
    begin(ctx, 0);
    pointer(ctx, 200, 114, 0);
    ctx.axis.value = 1;
    EXPECT_FLOAT_EQ(slider_draw(state, ctx, at_ms(0), params).value, 5);  // named for the next frame only
    begin(ctx, 16);
    pointer(ctx, 200, 114, 0);
    ctx.axis.value = 1;
    const SliderResponse r = slider_draw(state, ctx, at_ms(16), params);
    EXPECT_FLOAT_EQ(r.value, 6);
    EXPECT_TRUE(r.is_active);
}

}  // namespace
}  // namespace nuvra::ui
