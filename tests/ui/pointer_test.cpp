#include <gtest/gtest.h>

#include "ui/draw.h"
#include "ui/pointer.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::begin;
using testing::kPress;
using testing::kPressRelease;
using testing::pointer;

constexpr Rect kButton{100, 100, 50, 20};

TEST(UiPointer, ClickRule) {
    struct Step {
        float x, y;
        std::uint32_t flags;
    };
    struct Case {
        const char* name;
        std::vector<Step> frames;
        bool is_enabled;
        int clicks;
    };
    const std::uint32_t release = pointer_flag::Released;
    const Case cases[] = {
        {"press and release in one frame", {{120, 110, kPressRelease}}, true, 1},
        {"press, hold, release", {{120, 110, kPress}, {121, 111, pointer_flag::Held}, {122, 112, release}}, true, 1},
        {"release on the right edge", {{150, 120, kPress}, {150, 120, release}}, true, 1},
        {"press inside, release outside", {{120, 110, kPress}, {300, 300, release}}, true, 0},
        {"press outside, release inside", {{300, 300, kPress}, {120, 110, release}}, true, 0},
        {"disabled", {{120, 110, kPressRelease}}, false, 0},
    };
    for (const Case& c : cases) {
        UiContext ctx;
        std::array<bool, 2> armed{};
        int clicks = 0;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            begin(ctx, static_cast<std::int64_t>(i) * 16);
            pointer(ctx, c.frames[i].x, c.frames[i].y, c.frames[i].flags);
            clicks += click_in_rect(ctx, kButton, c.is_enabled, armed).is_clicked;
        }
        EXPECT_EQ(clicks, c.clicks) << c.name;
        EXPECT_FALSE(armed[0]) << c.name << ": every release disarms";
    }
}

TEST(UiPointer, AClickTakesThePointerFromLaterWidgets) {
    UiContext ctx;
    begin(ctx);
    pointer(ctx, 120, 110, kPressRelease);
    std::array<bool, 2> first{}, second{};
    EXPECT_TRUE(click_in_rect(ctx, kButton, true, first).is_clicked);
    EXPECT_FALSE(click_in_rect(ctx, kButton, true, second).is_clicked);
    EXPECT_EQ(ctx_pointer(ctx, 0), PointerSample{});  // absent, released byte included
}

TEST(UiPointer, NonInteractiveGroupSeesNothing) {
    UiContext ctx;
    begin(ctx);
    pointer(ctx, 120, 110, kPress);
    ctx_push_group(ctx, {.is_interactive = false});
    EXPECT_FALSE(ctx_pointer(ctx, 0).is_present);
    ctx_push_group(ctx, {});  // interactive only when the parent is
    EXPECT_FALSE(ctx_is_hovered(ctx, kButton));
}

TEST(UiPointer, GroupOffsetMovesTheSample) {
    UiContext ctx;
    begin(ctx);
    pointer(ctx, 120, 110, 0);
    ctx_push_group(ctx, {.slide = 100});
    EXPECT_FLOAT_EQ(ctx_pointer(ctx, 0).x, 20);
    EXPECT_TRUE(ctx_is_hovered(ctx, {0, 100, 50, 20}));
}

TEST(UiPointer, PressOutsideAClipIsHiddenButItsReleaseArrives) {
    UiContext ctx;
    begin(ctx);
    ctx_push_clip(ctx, {0, 0, 100, 100});
    pointer(ctx, 150, 50, kPress);
    PointerSample seen = ctx_pointer(ctx, 0);
    EXPECT_FALSE(seen.is_present);
    EXPECT_FALSE(seen.is_pressed());
    begin(ctx, 16);
    ctx_push_clip(ctx, {0, 0, 100, 100});
    pointer(ctx, 150, 50, pointer_flag::Released);
    seen = ctx_pointer(ctx, 0);
    EXPECT_FALSE(seen.is_present);
    EXPECT_TRUE(seen.is_released());
}

TEST(UiPointer, BlockingRectHidesLowerLayersThisFrameAndNext) {
    UiContext ctx;
    begin(ctx);
    pointer(ctx, 50, 50, kPress);
    const auto seen_from = [&](std::uint8_t layer) {
        return ctx_pointer_on_layer(ctx, 0, std::nullopt, layer).is_present;
    };
    EXPECT_TRUE(seen_from(layer::Toolbar));
    ctx_enter_layer(ctx, layer::Panel);
    ctx_add_blocking_rect(ctx, {0, 0, 100, 100});
    ctx_leave_layer(ctx, layer::Panel);
    for (const std::uint8_t layer : {0, 1, 2, 3, 4}) EXPECT_FALSE(seen_from(layer)) << int(layer);
    for (const std::uint8_t layer : {5, 6, 9}) EXPECT_TRUE(seen_from(layer)) << int(layer);

    begin(ctx, 16);  // elements drawn before the panel next frame
    pointer(ctx, 50, 50, kPress);
    EXPECT_FALSE(seen_from(layer::Base));
    EXPECT_TRUE(seen_from(layer::Panel));
    begin(ctx, 32);  // the panel is gone
    pointer(ctx, 50, 50, kPress);
    EXPECT_TRUE(seen_from(layer::Base));
}

TEST(UiPointer, PopupOfLastFrameHidesThePointerFromLowerLayers) {
    UiContext ctx;
    const Rect popup{200, 200, 100, 100};
    const Rect owner_box{200, 170, 100, 30};
    const Rect other_box{400, 170, 100, 30};
    begin(ctx);
    ctx_add_modal_rect(ctx, owner_box);
    ctx_add_modal_rect(ctx, other_box);
    ctx.hits.modal_record = {true, popup};

    begin(ctx, 16);
    // Over the popup: lower elements drawn before it see no pointer at all.
    pointer(ctx, 250, 250, kPress);
    EXPECT_EQ(ctx_pointer(ctx, 0), PointerSample{});
    // Elsewhere: hover still shows, buttons do not.
    pointer(ctx, 50, 50, kPressRelease);
    PointerSample seen = ctx_pointer(ctx, 0);
    EXPECT_TRUE(seen.is_present);
    EXPECT_EQ(seen.flags, 0u);
    std::array<bool, 2> armed{};
    EXPECT_FALSE(click_in_rect(ctx, {0, 0, 100, 100}, true, armed).is_clicked);
    // Over another popup owner's box: the press gets through, and closes the open popup.
    pointer(ctx, 450, 180, kPress);
    EXPECT_EQ(ctx_pointer(ctx, 0).flags, kPress);
    EXPECT_TRUE(ctx_clicked_outside(ctx, popup, owner_box));
    pointer(ctx, 50, 50, kPress);  // empty space closes nothing through this test
    EXPECT_FALSE(ctx_clicked_outside(ctx, popup, owner_box));
}

TEST(UiPointer, PopupRectOfThisFrameHidesElementsDrawnAfterIt) {
    UiContext ctx;
    begin(ctx);
    pointer(ctx, 10, 10, kPressRelease);
    ctx_add_popup_rect(ctx, {0, 0, 20, 20});
    const PointerSample seen = ctx_pointer(ctx, 0);
    EXPECT_FALSE(seen.is_present);
    EXPECT_TRUE(seen.is_released());
    EXPECT_FALSE(seen.is_pressed());
}

TEST(UiPointer, HoverClaimMarksEachSlotInside) {
    UiContext ctx;
    begin(ctx);
    pointer(ctx, 10, 10, 0, 0);
    pointer(ctx, 500, 500, 0, 1);
    EXPECT_TRUE(ctx_hover_claim(ctx, {490, 490, 20, 20}));
    EXPECT_FALSE(ctx.flags.pointer_over_ui[0]);
    EXPECT_TRUE(ctx.flags.pointer_over_ui[1]);
    EXPECT_FALSE(pointer_in_any_rect(ctx));
    ctx_add_interest_rect(ctx, {0, 0, 10, 10});
    EXPECT_TRUE(pointer_in_any_rect(ctx));
}

}  // namespace
}  // namespace nuvra::ui
