#include "ui/widget/dropdown.h"

#include <gtest/gtest.h>

#include "../text/dejavu.h"
#include "../ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;
using testing::begin;

constexpr Rect kBox{100, 100, 300, 40};

struct Dropdown {
    UiContext ctx;
    DropdownState state;
    std::vector<std::string> options;
    DropdownResponse response;

    explicit Dropdown(std::vector<std::string> labels) : options(std::move(labels)) { ctx.fonts = testing::dejavu_fonts(); }

    const DropdownResponse& frame(std::int64_t ms, std::uint64_t selected = 0) {
        dropdown_draw(response, state, ctx, at_ms(ms), {.options = options, .box = kBox, .selected = selected});
        return response;
    }
    void open() {
        begin(ctx, 0);
        testing::pointer(ctx, 150, 120, testing::kPressRelease);
        ASSERT_TRUE(frame(0).is_open);
    }
    void keys(std::int64_t ms, std::vector<std::uint32_t> codes) {
        begin(ctx, ms);
        ctx.focus.focused_widget = state.widget;
        for (const std::uint32_t c : codes) ctx.focus.key_events.push_back({c, 0});
    }
};

TEST(DropdownTest, TypeAheadJumpsToTheFirstOptionWithThePrefix) {
    Dropdown d({"English", "Galician", "German", "Greek"});
    d.open();
    d.keys(100, {U'g'});
    EXPECT_EQ(d.frame(100).preview, 1u);  // a first letter looks from the option after the current one
    d.keys(200, {U'e'});
    EXPECT_EQ(d.frame(200).preview, 2u);  // "ge"
    d.keys(300, {named_key(key::Activate)});
    const DropdownResponse& r = d.frame(300);
    EXPECT_TRUE(r.is_chosen);
    EXPECT_TRUE(r.is_changed);
    EXPECT_EQ(r.index, 2u);
    EXPECT_FALSE(r.is_open);
}

TEST(DropdownTest, RepeatedLetterCyclesAndAPauseStartsAgain) {
    Dropdown d({"Bravo", "alpha", "  beta", "Brown"});
    d.open();
    d.keys(100, {U'b'});
    EXPECT_EQ(d.frame(100).preview, 2u);  // leading white space of labels is ignored
    d.keys(200, {U'b'});
    EXPECT_EQ(d.frame(200).preview, 3u);
    d.keys(300, {U'r'});  // "bbr" matches nothing and is not one letter repeated: stays
    EXPECT_EQ(d.frame(300).preview, 3u);
    d.keys(1400, {U'a'});  // a new prefix after a pause of a second
    EXPECT_EQ(d.frame(1400).preview, 1u);
}

TEST(DropdownTest, ArrowsSkipDisabledOptionsAndStopAtTheEnds) {
    EXPECT_EQ(dropdown_page_step(10, {}, true, 0, 5), std::make_pair(true, std::uint64_t{5}));
    EXPECT_EQ(dropdown_page_step(10, {}, true, 8, 5), std::make_pair(true, std::uint64_t{9}));
    const bool disabled[] = {true, false, false, true};
    EXPECT_EQ(dropdown_page_step(4, disabled, false, 0, -1), std::make_pair(true, std::uint64_t{2}));
    EXPECT_EQ(dropdown_page_step(4, disabled, false, 0, 1), std::make_pair(true, std::uint64_t{1}));
    const std::string options[] = {"a", "B"};
    const bool off[] = {false, true};
    EXPECT_TRUE(dropdown_prefix_match(std::span<const std::string>(options), {}, 1, "b"));
    EXPECT_FALSE(dropdown_prefix_match(std::span<const std::string>(options), off, 1, "b"));
}

TEST(DropdownTest, PressOnAnOptionChoosesItAndPressOutsideCloses) {
    Dropdown d({"One", "Two", "Three"});
    d.open();
    // The list starts 3 below the popup top, which is 2 below the box: option 1 spans y 185..225.
    begin(d.ctx, 100);
    testing::pointer(d.ctx, 150, 200, testing::kPressRelease);
    const DropdownResponse& r = d.frame(100);
    EXPECT_TRUE(r.is_chosen);
    EXPECT_EQ(r.index, 1u);
    EXPECT_FALSE(r.is_open);

    d.open();
    begin(d.ctx, 200);
    testing::pointer(d.ctx, 900, 900, testing::kPressRelease);
    EXPECT_FALSE(d.frame(200).is_open);
    EXPECT_FALSE(d.response.is_chosen);
}

TEST(DropdownTest, BorrowedLabelsBehaveAsOwnedOnes) {
    UiContext ctx;
    DropdownState state;
    const std::string_view options[] = {"English", "German"};
    DropdownResponse r;
    begin(ctx, 0);
    testing::pointer(ctx, 150, 120, testing::kPressRelease);
    dropdown_draw(r, state, ctx, at_ms(0), DropdownViewParams{.options = options, .box = kBox});
    ASSERT_TRUE(r.is_open);
    begin(ctx, 16);
    testing::pointer(ctx, 150, 200, testing::kPressRelease);
    dropdown_draw(r, state, ctx, at_ms(16), DropdownViewParams{.options = options, .box = kBox});
    EXPECT_TRUE(r.is_chosen);
    EXPECT_EQ(r.index, 1u);
}

TEST(DropdownTest, OpensUpwardsWhenThereIsMoreRoomAbove) {
    Dropdown d({"One", "Two", "Three"});
    const Rect low{100, 1000, 300, 40};
    begin(d.ctx, 0);
    testing::pointer(d.ctx, 150, 1020, testing::kPressRelease);
    dropdown_draw(d.response, d.state, d.ctx, at_ms(0), {.options = d.options, .box = low});
    ASSERT_TRUE(d.response.is_open);
    ASSERT_FALSE(d.ctx.hits.popups.empty());
    const Rect popup = d.ctx.hits.popups.back();
    EXPECT_FLOAT_EQ(popup.y + popup.h, low.y - 2);
    EXPECT_FLOAT_EQ(popup.h, 3 * 40 + 6);
}

}  // namespace
}  // namespace nuvra::ui
