#include <gtest/gtest.h>

#include "ui/tooltip_offer.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::begin;

std::vector<TooltipLine> line(std::string text) { return {TooltipLine{std::move(text), 0}}; }

TEST(UiTooltipOffer, TopLayerOfferUnderThePointerWins) {
    UiContext ctx;
    begin(ctx);
    testing::pointer(ctx, 50, 50, 0);
    ctx_enter_layer(ctx, layer::Popup);
    ctx_set_tooltip(ctx, {0, 0, 100, 100}, line("popup"));
    ctx_leave_layer(ctx, layer::Popup);
    ctx_enter_layer(ctx, layer::Panel);
    ctx_set_tooltip(ctx, {0, 0, 100, 100}, line("panel"));  // lower layer: dropped
    ASSERT_TRUE(ctx.tooltip);
    EXPECT_EQ(ctx.tooltip->lines[0].text, "popup");
    ctx_enter_layer(ctx, layer::Popup);
    ctx_set_tooltip(ctx, {0, 0, 100, 100}, line("later popup"));  // same layer: the later one
    EXPECT_EQ(ctx.tooltip->lines[0].text, "later popup");
    ctx_set_tooltip(ctx, {200, 200, 10, 10}, line("not hovered"));
    EXPECT_EQ(ctx.tooltip->lines[0].text, "later popup");
    begin(ctx, 16);
    EXPECT_FALSE(ctx.tooltip);
}

TEST(UiTooltipOffer, FocusRingOverTheControlOffersWithoutThePointer) {
    UiContext ctx;
    begin(ctx);
    ctx.focus_ring = {.rect = {10, 10, 80, 20}, .layer = layer::Base};
    ctx_push_group(ctx, {.bounds = Rect{0, 0, 300, 300}});
    ctx_tooltip_if_shortened(ctx, {10, 10, 80, 20}, {"Bright\u2026", "Brightness"});
    ASSERT_TRUE(ctx.tooltip);
    EXPECT_EQ(ctx.tooltip->lines[0].text, "Brightness");
    EXPECT_EQ(ctx.tooltip->bounds, (Rect{0, 0, 300, 300}));
    ctx.tooltip.reset();
    ctx_tooltip_if_shortened(ctx, {10, 10, 80, 20}, {"Brightness", "Brightness"});
    EXPECT_FALSE(ctx.tooltip) << "not shortened";
}

}  // namespace
}  // namespace nuvra::ui
