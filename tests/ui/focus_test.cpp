#include <gtest/gtest.h>

#include "ui/focus.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::begin;

FocusTarget target(std::uint64_t widget, Rect rect, std::uint64_t scope = 0, std::uint64_t group = 0) {
    return {.rect = rect, .scope = scope, .group = group, .widget = widget};
}

TEST(UiFocus, ReadingOrderGroupsRowsThenColumns) {
    const std::vector<FocusTarget> targets = {
        target(3, {0, 60, 50, 20}),
        target(2, {120, 5, 50, 30}),  // taller, but the centres lie in each other's span
        target(1, {0, 10, 50, 20}),
        target(4, {200, 60, 50, 20}),
        target(9, {0, 0, 10, 10}, 7),  // another scope
    };
    EXPECT_EQ(focus_order(targets, 0), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(focus_order(targets, 7), (std::vector<std::uint64_t>{9}));

    // Grouped targets stay together at the place of the first of them.
    const std::vector<FocusTarget> grouped = {
        target(1, {0, 0, 50, 20}),
        target(10, {0, 200, 50, 20}, 0, 5),
        target(2, {0, 100, 50, 20}),
        target(11, {0, 30, 50, 20}, 0, 5),
    };
    EXPECT_EQ(focus_order(grouped, 0), (std::vector<std::uint64_t>{1, 10, 11, 2}));
}

struct FocusFixture : ::testing::Test {
    UiContext ctx;
    // Registers a 3-by-2 grid of buttons, ids 1..6 reading left to right, and rolls the frame.
    void draw_grid(std::uint64_t scope = 0, std::uint8_t scope_kind = 0) {
        begin(ctx);
        if (scope) {
            ctx.focus.scope_stack.push_back(scope);
            ctx.focus.scopes.push_back({scope, scope_kind});
        }
        for (std::uint64_t i = 0; i < 6; ++i)
            ctx_focus_target(ctx, i + 1, {static_cast<float>(i % 3) * 100, static_cast<float>(i / 3) * 50, 80, 30}, 4);
        if (scope) ctx.focus.scope_stack.pop_back();
        ctx_focus_target(ctx, 99, {0, 500, 80, 30}, 4);  // outside the scope
        begin(ctx, 16);
    }
};

TEST_F(FocusFixture, KeyStepsWrapAround) {
    draw_grid();
    focus_set(ctx.focus, 1);
    focus_keys_step(ctx.focus, -1);
    EXPECT_EQ(ctx.focus.focused_widget, 99u);
    EXPECT_TRUE(ctx.focus.moved);
    focus_keys_step(ctx.focus, 1);
    EXPECT_EQ(ctx.focus.focused_widget, 1u);
    focus_keys_step(ctx.focus, 4);
    EXPECT_EQ(ctx.focus.focused_widget, 5u);
}

TEST_F(FocusFixture, TrappingScopeKeepsTheFocusInside) {
    draw_grid(42, kTrappingScope);
    focus_set(ctx.focus, 6);
    focus_keys_step(ctx.focus, 1);
    EXPECT_EQ(ctx.focus.focused_widget, 1u);
    focus_scope_step(ctx.focus, 1);
    EXPECT_EQ(ctx.focus.focused_widget, 1u);
    EXPECT_TRUE(focus_find_target(ctx.focus, 1));
    EXPECT_EQ(ctx.focus.focused_widget, 4u);
    EXPECT_FALSE(focus_find_target(ctx.focus, 1)) << "99 lies outside the trapping scope";
}

TEST_F(FocusFixture, ScopeStepGoesToTheNextScopesFirstTarget) {
    draw_grid(42, 0);
    focus_set(ctx.focus, 5);
    focus_scope_step(ctx.focus, 1);
    EXPECT_EQ(ctx.focus.focused_widget, 99u);
    focus_scope_step(ctx.focus, 1);
    EXPECT_EQ(ctx.focus.focused_widget, 1u);
}

TEST_F(FocusFixture, DirectionMovesToTheBestScoredTarget) {
    draw_grid();
    struct Case {
        std::uint64_t from;
        std::uint8_t direction;  // 0 up, 1 down, 2 left, 3 right
        std::uint64_t to;        // 0: stays
    };
    const Case cases[] = {
        {1, 3, 2}, {2, 3, 3}, {3, 3, 0}, {2, 2, 1}, {1, 1, 4}, {5, 0, 2}, {6, 1, 99},
        {4, 1, 99}, {1, 0, 0}, {6, 2, 5},
    };
    for (const Case& c : cases) {
        ctx.focus.focused_widget = 0;
        focus_set(ctx.focus, c.from);
        const bool moved = focus_find_target(ctx.focus, c.direction);
        EXPECT_EQ(moved, c.to != 0) << c.from << " dir " << int(c.direction);
        EXPECT_EQ(ctx.focus.focused_widget, c.to ? c.to : c.from) << c.from << " dir " << int(c.direction);
    }
}

TEST_F(FocusFixture, NearerTargetBeatsOneStraightAhead) {
    begin(ctx);
    ctx_focus_target(ctx, 1, {0, 0, 100, 30}, 0);
    ctx_focus_target(ctx, 2, {0, 400, 100, 30}, 0);    // straight below, far
    ctx_focus_target(ctx, 3, {110, 50, 100, 30}, 0);   // slightly aside, near
    begin(ctx, 16);
    focus_set(ctx.focus, 1);
    EXPECT_TRUE(focus_find_target(ctx.focus, 1));
    EXPECT_EQ(ctx.focus.focused_widget, 3u);
}

TEST_F(FocusFixture, FocusedWidgetGetsItsKeysAndRing) {
    draw_grid();
    focus_set(ctx.focus, 2);
    ctx.focus.key_events = {{named_key(key::Activate), 0}};
    ctx_push_clip(ctx, {0, 0, 1000, 1000});  // a panel
    ctx_push_clip(ctx, {90, 0, 200, 40});    // a list inside it
    EXPECT_TRUE(ctx_focus_target(ctx, 1, {0, 0, 80, 30}, 4).key_events.empty());
    const FocusResponse response = ctx_focus_target(ctx, 2, {100, 0, 80, 30}, 4);
    EXPECT_TRUE(response.is_focused);
    EXPECT_EQ(response.key_events, (std::vector<KeyEvent>{{named_key(key::Activate), 0}}));
    EXPECT_EQ(ctx.focus_ring.clip, (Corners{86, 0, 294, 44}));  // widened by 4, but not above the panel
    EXPECT_EQ(ctx.focus_ring.layer, layer::Base);
    EXPECT_TRUE(ctx_focus_target(ctx, 2, {100, 0, 80, 30}, 4).key_events.empty()) << "second registration";
    EXPECT_EQ(ctx.focus.targets.size(), 2u);
}

TEST_F(FocusFixture, FadedOrInertGroupsRegisterNothing) {
    begin(ctx);
    ctx_push_group(ctx, {.alpha = 0.4f});
    ctx_focus_target(ctx, 1, {0, 0, 10, 10}, 0);
    ctx_pop_group(ctx);
    ctx_push_group(ctx, {.is_interactive = false});
    ctx_focus_target(ctx, 2, {0, 0, 10, 10}, 0);
    ctx_pop_group(ctx);
    ctx_push_group(ctx, {.alpha = 0.5f});
    ctx_focus_target(ctx, 3, {0, 0, 10, 10}, 0);
    ASSERT_EQ(ctx.focus.targets.size(), 1u);
    EXPECT_EQ(ctx.focus.targets[0].widget, 3u);
}

TEST_F(FocusFixture, FrameRollKeepsScopesWithTargets) {
    begin(ctx);
    ctx.focus.scopes = {{1, 0}, {2, 0}};
    ctx.focus.scope_stack = {1};
    ctx_focus_target(ctx, 10, {0, 0, 10, 10}, 0);
    ctx.focus.request = 77;
    begin(ctx, 16);
    ASSERT_EQ(ctx.focus.previous_scopes.size(), 1u);
    EXPECT_EQ(ctx.focus.previous_scopes[0].id, 1u);
    ASSERT_EQ(ctx.focus.first_seen.size(), 1u);
    EXPECT_EQ(ctx.focus.previous_request, 77u);
    EXPECT_TRUE(ctx.focus.scope_stack.empty());
}

}  // namespace
}  // namespace nuvra::ui
