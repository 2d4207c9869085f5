// The small widgets and helpers: held-axis repeat, type-ahead, time text, the modal dialog, the
// progress bar and the toggle.
#include <gtest/gtest.h>

#include "../text/dejavu.h"
#include "../ui_frame.h"
#include "ui/widget/axis_repeat.h"
#include "ui/widget/modal.h"
#include "ui/widget/progress.h"
#include "ui/widget/side_panel.h"
#include "ui/widget/time_entry.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;
using testing::begin;

int steps_in_a_second(float value) {
    AxisRepeatState state;
    int steps = 0;
    for (int ms = 0; ms < 1000; ms += 5) steps += std::abs(axis_repeat_step(state, value, at_ms(ms)));
    return steps;
}

TEST(AxisRepeatTest, FullDeflectionRepeatsFasterThanHalf) {
    const int full = steps_in_a_second(1), half = steps_in_a_second(0.5f);
    EXPECT_GT(full, half);
    EXPECT_EQ(full, steps_in_a_second(-3));  // beyond full counts as full
    EXPECT_EQ(half, 6);                       // every 172.5 ms
}

TEST(AxisRepeatTest, FirstStepAtOnceThenAfterTheIntervalAndZeroRearms) {
    AxisRepeatState state;
    EXPECT_EQ(axis_repeat_step(state, 0.5f, at_ms(0)), 1);
    EXPECT_EQ(axis_repeat_step(state, 0.5f, at_ms(100)), 0);
    EXPECT_EQ(axis_repeat_step(state, 0.5f, at_ms(173)), 1);
    EXPECT_EQ(axis_repeat_step(state, 0, at_ms(180)), 0);
    EXPECT_EQ(axis_repeat_step(state, -0.2f, at_ms(181)), -1);
}

TEST(TypeAheadTest, PrefixRestartsAfterASecond) {
    TypeAheadBuffer buffer;
    type_ahead_push(buffer, U'B', at_ms(0));
    EXPECT_EQ(type_ahead_push(buffer, U'o', at_ms(500)), "bo");
    EXPECT_EQ(type_ahead_push(buffer, U'r', at_ms(2500)), "r");
    EXPECT_EQ(type_ahead_push(buffer, U'\u00c9', at_ms(2600)), "r\xc3\xa9");
}

TEST(TimeTextTest, ParsesTheTypedForms) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> ticks;
    };
    constexpr std::int64_t s = kTicksPerSecond;
    for (const Case& c : {Case{"1:02:03.004", 37'230'040'000}, Case{"90", 90 * s}, Case{"1:30", 90 * s},
                          Case{"01:02:03", 3723 * s}, Case{"1,5", 15'000'000}, Case{" 60:00 ", 3600 * s},
                          Case{"100:00:00", 360'000 * s}, Case{"0.12345678", 1'234'567}, Case{"1:60", std::nullopt},
                          Case{"1:75:00", std::nullopt}, Case{"1:2:3:4", std::nullopt}, Case{".5", std::nullopt},
                          Case{"5.", std::nullopt}, Case{"1.5e3", std::nullopt}, Case{"+5", std::nullopt},
                          Case{"-5", std::nullopt}, Case{"1 :30", std::nullopt}, Case{"", std::nullopt},
                          Case{"1:30.5x", std::nullopt}, Case{"922337203685477580", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_time_text(c.text), c.ticks);
    }
}

TEST(TimeTextTest, FormatsWithAndWithoutHours) {
    EXPECT_EQ(format_time_text(0, false), "0:00.000");
    EXPECT_EQ(format_time_text(754'560'000, false), "1:15.456");
    EXPECT_EQ(format_time_text(0, true), "0:00:00.000");
    EXPECT_EQ(format_time_text(37'230'040'000, false), "1:02:03.004");
    EXPECT_EQ(format_time_text(-5, false), "0:00.000");
    EXPECT_EQ(format_time_text(kTicksPerHour, false), "1:00:00.000");
}

TEST(TimeTextTest, EntryValueAgainstTheDuration) {
    EXPECT_EQ(time_entry_value(false, 0, "99:00", std::nullopt, 0), std::make_pair(true, 5940 * kTicksPerSecond));
    EXPECT_TRUE(time_entry_value(false, 10 * kTicksPerSecond, "0:10", std::nullopt, 0).first);
    EXPECT_FALSE(time_entry_value(false, 10 * kTicksPerSecond - 1, "0:10", std::nullopt, 0).first);
    EXPECT_EQ(time_entry_value(false, 0, "0:05.000", 5 * kTicksPerSecond, 42), std::make_pair(true, std::int64_t{42}));
}

TEST(TimeEntryTest, GoToTimeOpensWithThePositionAllSelectedAndClosesOnASecondClick) {
    UiContext ctx;
    GoToTimePopup popup;
    std::array<bool, 2> armed{};
    const BarTimeEntryParams params{.hit = {10, 10, 40, 40},
                                    .armed = &armed,
                                    .popup = &popup,
                                    .playback = {.has_position = true, .position = 754'560'000, .duration = 2 * kTicksPerHour}};
    for (int i = 0; i < 2; ++i) {
        begin(ctx, 16 * i);
        testing::pointer(ctx, 20, 20, testing::kPressRelease);
        bar_time_entry(ctx, at_ms(16 * i), params);
    }
    EXPECT_FALSE(popup.is_open);
    begin(ctx, 48);
    testing::pointer(ctx, 20, 20, testing::kPressRelease);
    bar_time_entry(ctx, at_ms(48), params);
    EXPECT_TRUE(popup.is_open);
    EXPECT_EQ(popup.entry.input.text, "0:01:15.456");
    EXPECT_EQ(popup.entry.input.anchor, 0u);
    EXPECT_EQ(popup.entry.input.caret, popup.entry.input.text.size());
    EXPECT_TRUE(popup.entry.input.is_focused);
    EXPECT_EQ(popup.marker, 255);
    EXPECT_TRUE(ctx.groups.empty());
}

TEST(TimeEntryTest, DownMovesTheKeyboardIntoTheChapterListAndAPickWritesItsTime) {
    UiContext ctx;
    ctx.fonts = testing::dejavu_fonts();
    TimeEntryState state;
    text_input_focus(state.input, at_ms(0));
    const std::vector<std::string> names{"Intro", "Middle"};
    const std::vector<std::int64_t> times{0, 90 * kTicksPerSecond};
    const auto draw = [&](std::int64_t ms, std::vector<TextEditEvent> events) {
        TimeEntryParams params{.chapters = TimeEntryChapters{.names = names, .times = times},
                               .events = events, .rect = {100, 100, 300, 40}};
        return time_entry_draw(state, ctx, at_ms(ms), params);
    };
    begin(ctx, 0);
    TimeEntryResponse r = draw(0, {{.kind = TextEditEvent::Kind::Down}});
    EXPECT_TRUE(state.chapters.is_open);
    EXPECT_FALSE(state.input.is_focused);
    EXPECT_TRUE(r.is_editing);
    EXPECT_FALSE(r.is_commit);
    begin(ctx, 16);
    ctx.focus.focused_widget = state.chapters.widget;
    ctx.focus.key_events = {{named_key(key::Next), 0}, {named_key(key::Next), 0}, {named_key(key::Activate), 0}};
    r = draw(16, {});
    EXPECT_EQ(r.chapter_picked, 1u);
    EXPECT_FALSE(r.is_commit);
    EXPECT_EQ(state.input.text, "1:30.000");
}

struct Modal {
    UiContext ctx;
    ModalState state;

    Modal() {
        ctx.fonts = testing::dejavu_fonts();
        modal_dialog_open(state, {.buttons = {{.label = "Delete"}}, .title = "Delete the look?", .cancel_label = "Cancel"},
                          at_ms(0));
        begin(ctx, 0);
        modal_dialog_draw(state, ctx, at_ms(0), {});
    }
};

TEST(ModalTest, PressOutsideThePanelClosesWithoutAResultAndInsideDoesNot) {
    Modal outside;
    begin(outside.ctx, 16);
    testing::pointer(outside.ctx, 20, 20, testing::kPressRelease);
    EXPECT_FALSE(modal_dialog_draw(outside.state, outside.ctx, at_ms(16), {}).has_value());
    EXPECT_FALSE(outside.state.is_open);

    Modal inside;
    begin(inside.ctx, 16);
    testing::pointer(inside.ctx, 960, 500, testing::kPressRelease);
    EXPECT_FALSE(modal_dialog_draw(inside.state, inside.ctx, at_ms(16), {}).has_value());
    EXPECT_TRUE(inside.state.is_open);
}

TEST(ModalTest, EnterConfirmsOnlyWithRequiredText) {
    Modal m;
    modal_dialog_open(m.state,
                      {.buttons = {{.label = "Save"}}, .title = "Name", .text_field = ModalTextField{.preset = "  ", .requires_text = true},
                       .cancel_label = "Cancel"},
                      at_ms(0));
    const std::vector<TextEditEvent> submit{{.kind = TextEditEvent::Kind::Submit}};
    begin(m.ctx, 16);
    EXPECT_FALSE(modal_dialog_draw(m.state, m.ctx, at_ms(16), submit).has_value());
    std::vector<TextEditEvent> typed{{.kind = TextEditEvent::Kind::Insert, .text = "  look "}, {.kind = TextEditEvent::Kind::Submit}};
    begin(m.ctx, 32);
    const auto result = modal_dialog_draw(m.state, m.ctx, at_ms(32), typed);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, "look");
    EXPECT_EQ(result->button, 0u);
    EXPECT_FALSE(m.state.is_open);
}

TEST(ProgressTest, SeekBarSnapsToChapterMarks) {
    // A 200-wide track from x = 100; marks at 0.25 (x 150) and 0.5 (x 200).
    const float marks[] = {0.25f, 0.5f};
    const ProgressParams params{.value = 0.1f, .marks = marks, .widget = 9, .rect = {100, 100, 200, 10}};
    struct Case {
        float x;
        float value;
        bool is_mark;
    };
    for (const Case c : {Case{201.5f, 0.5f, true}, Case{148, 0.25f, true}, Case{205, 0.525f, false}}) {
        SCOPED_TRACE(c.x);
        ProgressState state;
        UiContext ctx;
        ProgressResponse r;
        begin(ctx, 0);
        testing::pointer(ctx, c.x, 105, 0);
        progress_draw(r, state, ctx, at_ms(0), params);
        ASSERT_TRUE(r.hover_value.has_value());
        EXPECT_FLOAT_EQ(*r.hover_value, c.value);
        EXPECT_EQ(r.hovered_mark.has_value(), c.is_mark);
        begin(ctx, 16);
        testing::pointer(ctx, c.x, 105, testing::kPressRelease);
        progress_draw(r, state, ctx, at_ms(16), params);
        EXPECT_TRUE(r.is_changed);
        EXPECT_FLOAT_EQ(r.value, c.value);
        EXPECT_EQ(r.is_seek_to_mark, c.is_mark);
    }
}

TEST(ProgressTest, HeldStillDragReportsOnceAndThePendingValueHolds) {
    ProgressState state;
    UiContext ctx;
    ProgressResponse r;
    const ProgressParams params{.value = 0, .widget = 9, .rect = {100, 100, 200, 10}};
    begin(ctx, 0);
    testing::pointer(ctx, 200, 105, testing::kPress);
    progress_draw(r, state, ctx, at_ms(0), params);
    EXPECT_FALSE(r.is_changed);
    int reports = 0;
    for (int ms = 16; ms <= 600; ms += 16) {
        begin(ctx, ms);
        testing::pointer(ctx, 200, 105, pointer_flag::Held);
        progress_draw(r, state, ctx, at_ms(ms), params);
        reports += r.is_changed;
    }
    EXPECT_EQ(reports, 1);
    begin(ctx, 620);
    testing::pointer(ctx, 200, 105, pointer_flag::Released);
    progress_draw(r, state, ctx, at_ms(620), params);
    EXPECT_FALSE(r.is_changed);  // already reported at this place
    EXPECT_EQ(state.pending, 0.5f);
}

TEST(ToggleTest, ClickFlipsAndDisabledIgnores) {
    ToggleState state;
    UiContext ctx;
    begin(ctx, 0);
    testing::pointer(ctx, 20, 20, testing::kPressRelease);
    ToggleResponse r = toggle_draw(state, ctx, at_ms(0), {.rect = {0, 0, 50, 30}, .is_on = true});
    EXPECT_FALSE(r.value);
    EXPECT_TRUE(r.is_changed);
    begin(ctx, 16);
    testing::pointer(ctx, 20, 20, testing::kPressRelease);
    r = toggle_draw(state, ctx, at_ms(16), {.rect = {0, 0, 50, 30}, .is_on = true, .is_disabled = true});
    EXPECT_TRUE(r.value);
    EXPECT_FALSE(r.is_changed);
}

TEST(SidePanelTest, WidthFollowsTheWindowAndTheStoredWidth) {
    struct Case {
        float window;
        std::optional<float> stored;
        float width;
    };
    for (const Case& c : {Case{1000, std::nullopt, 340}, Case{2000, std::nullopt, 400}, Case{3000, std::nullopt, 440},
                          Case{600, std::nullopt, 300}, Case{1600, 1000.0f, 800}, Case{1600, 100.0f, 340}}) {
        SCOPED_TRACE(c.window);
        EXPECT_FLOAT_EQ(side_panel_width(c.window, c.stored), c.width);
    }
}

TEST(SidePanelTest, AClosedPanelBlocksNothingAndCompactInsetsTheRect) {
    UiContext ctx;
    begin(ctx);
    ResizeHandleState resize;
    ResizeHandleResponse result;
    Rect drawn;
    editor_side_panel_frame(ctx, at_ms(0), {.window_width = 1920, .height = 1080, .is_compact = true, .is_open = false},
                            resize, result, [&](Rect r) { drawn = r; });
    EXPECT_TRUE(ctx.hits.blocking.empty());
    EXPECT_EQ(drawn, (Rect{1920 - 384, 12, 384, 1056}));
    editor_side_panel_frame(ctx, at_ms(0), {.window_width = 1920, .is_left = true, .height = 1080, .is_open = true},
                            resize, result, [&](Rect r) { drawn = r; });
    EXPECT_EQ(ctx.hits.blocking.size(), 1u);
    EXPECT_EQ(drawn, (Rect{0, 0, 384, 1080}));
    EXPECT_TRUE(ctx.groups.empty());
}

}  // namespace
}  // namespace nuvra::ui
