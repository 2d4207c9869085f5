// The overlays as a frame records them: toasts that share an id show as one card, the delayed
// tooltip waits until its anchor rested 600 ms, and the performance panel shows current figures.
#include <gtest/gtest.h>

#include "ui/overlay/perf_panel.h"
#include "ui/overlay/toasts_draw.h"
#include "ui/overlay/tooltip.h"
#include "ui/text/dejavu.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;

UiContext context_with_fonts() {
    UiContext ctx;
    ctx.fonts = testing::dejavu_fonts();
    return ctx;
}

std::size_t text_count(const UiContext& ctx, std::uint8_t layer) { return ctx.text[layer].size(); }

TEST(Toasts, TwoToastsWithOneIdShowAsOneCard) {
    UiContext ctx = context_with_fonts();
    toasts::ToastList list;
    list.push({.text = "Rotated 90°", .id = "rotate"}, at_ms(0));
    list.push({.text = "Rotated 180°", .id = "rotate"}, at_ms(10));
    list.push({.text = "Saved", .id = "save"}, at_ms(20));
    testing::begin(ctx, 500);
    toasts_draw(list, ctx, at_ms(500), false, false);
    // One title per card: the rotate card (with its newer text) and the save card.
    ASSERT_EQ(text_count(ctx, layer::Toast), 2u);
    EXPECT_EQ(ctx.layers[layer::Toast].primitives.size(), 2u);  // the two frosted cards
    EXPECT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries()[0].toast.text, "Rotated 180°");
}

TEST(Toasts, AToastIsGoneOnceItsTimeAndFadeArePast) {
    UiContext ctx = context_with_fonts();
    toasts::ToastList list;
    list.push({.text = "Saved", .id = "save", .duration = std::chrono::milliseconds(3000)}, at_ms(0));
    for (const auto& [ms, shown] : {std::pair{100, true}, {3300, true}, {3450, false}}) {
        testing::begin(ctx, ms);
        toasts_draw(list, ctx, at_ms(ms), false, false);
        EXPECT_EQ(text_count(ctx, layer::Toast), shown ? 1u : 0u) << ms;
    }
}

TEST(Tooltips, TheBubbleAppearsOnceThePointerRested600Ms) {
    UiContext ctx = context_with_fonts();
    TooltipState state;
    const Rect anchor{100, 100, 40, 40};
    for (const auto& [ms, shown] : {std::pair{0, false}, {300, false}, {599, false}, {600, true}, {900, true}}) {
        testing::begin(ctx, ms);
        set_tooltip_text(state, at_ms(ms), TooltipTip{.text = "Open a file", .anchor = anchor});
        draw_tooltip(state, ctx, at_ms(ms));
        EXPECT_EQ(text_count(ctx, layer::Tooltip) > 0, shown) << ms;
    }
    // Moving to another anchor starts the wait again.
    testing::begin(ctx, 1000);
    set_tooltip_text(state, at_ms(1000), TooltipTip{.text = "Save", .anchor = {200, 100, 40, 40}});
    draw_tooltip(state, ctx, at_ms(1000));
    EXPECT_EQ(text_count(ctx, layer::Tooltip), 0u);
}

// Two stretches of different frame costs: each shows its own figures once the panel rebuilt its
// rows, never the worst figure of an earlier stretch.
TEST(PerfPanel, TheRowsFollowTheCurrentFrameCosts) {
    UiContext ctx = context_with_fonts();
    PerfPanelState state;
    const auto row_ms = [&](std::string_view name) -> std::optional<float> {
        for (const PerfRow& row : state.rows)
            if (row.label == name) return row.ms;
        return std::nullopt;
    };
    const auto run = [&](int from_ms, int to_ms, float present_ms, float frame_ms) {
        for (int ms = from_ms; ms < to_ms; ms += 20) {
            testing::begin(ctx, ms);
            PerfPanelInput input{.render_rate = 1000.0f / frame_ms, .is_open = true};
            input.frame_budget_ms = 16.7f;
            input.stages = {StageTiming{.name = "Present", .ms = present_ms + (ms % 40 == 0 ? 0.5f : 0.0f)},
                            StageTiming{.name = "mesh-warp", .ms = frame_ms}};
            perf_panel_draw(state, ctx, nullptr, at_ms(ms), input, true);
        }
    };
    run(0, 2000, 40.0f, 120.0f);
    ASSERT_TRUE(row_ms("Present"));
    EXPECT_FLOAT_EQ(*row_ms("Present"), 40.5f);
    EXPECT_FLOAT_EQ(*row_ms("mesh-warp"), 120.0f);
    run(2000, 4000, 8.0f, 30.0f);
    EXPECT_FLOAT_EQ(*row_ms("Present"), 8.5f) << "the slower stretch's worst figure is gone";
    EXPECT_FLOAT_EQ(*row_ms("mesh-warp"), 30.0f);
    EXPECT_GT(state.render.shown, 25.0f) << "the rate follows the faster frames";
}

}  // namespace
}  // namespace nuvra::ui
