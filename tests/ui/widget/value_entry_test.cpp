#include "ui/widget/value_entry.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../text/dejavu.h"
#include "../ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;
using testing::begin;

TEST(ValueTextTest, ExtractsAndParsesTheDisplayedNumber) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    for (const Case& c : {Case{"3.5 mm", 3.5}, Case{"4,25", 4.25}, Case{"\xe2\x88\x92" "12 dB", -12.0}, Case{"1,234.5", 1.234},
                          Case{"40 %", 40.0}, Case{".5x", 0.5}, Case{"-0,75", -0.75}, Case{"7.", 7.0}, Case{"off", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value_text_parse(c.text), c.value);
    }
    EXPECT_EQ(value_text_extract("\xe2\x88\x92" "12 dB"), "-12");
}

TEST(ValueTextTest, FinishSnapsFromTheMinimumAndClamps) {
    EXPECT_FLOAT_EQ(value_entry_finish(3.04f, 1, 10, 0.1f), 3.0f);
    EXPECT_FLOAT_EQ(value_entry_finish(12, 1, 10, 0.1f), 10);
    EXPECT_FLOAT_EQ(value_entry_finish(2.3f, 1, 10, std::nullopt), 2.3f);
}

// A box over range 0..1 shown as a percentage: a press opens it, typed text and Enter commit.
std::optional<float> type_into_percent_box(std::string_view typed) {
    UiContext ctx;
    ctx.fonts = testing::dejavu_fonts();
    const ValueFormatter percent = [](float v) { return fmt::format("{:.0f} %", v * 100); };
    static const int key = 0;
    const ValueEntryParams params{.x = 400, .text = "25 %", .key = &key, .formatter = &percent, .min = 0, .max = 1,
                                  .y = 100, .height = 40};
    begin(ctx, 0);
    testing::pointer(ctx, 390, 120, testing::kPress);
    EXPECT_FALSE(value_entry_draw(ctx, at_ms(0), params));
    EXPECT_TRUE(open_value_edit().is_open);
    EXPECT_EQ(open_value_edit().input->text, "25");
    begin(ctx, 16);
    open_value_edit().pending = {{.kind = TextEditEvent::Kind::SelectAll},
                                 {.kind = TextEditEvent::Kind::Insert, .text = std::string(typed)},
                                 {.kind = TextEditEvent::Kind::Submit}};
    const auto committed = value_entry_draw(ctx, at_ms(16), params);
    EXPECT_FALSE(open_value_edit().is_open);
    return committed;
}

TEST(ValueEntryTest, TypedNumberMapsThroughTheFormatter) {
    EXPECT_FLOAT_EQ(type_into_percent_box("40").value_or(-1), 0.4f);
    EXPECT_FLOAT_EQ(type_into_percent_box("140").value_or(-1), 1.0f);  // beyond the shown end: the end exactly
    EXPECT_FLOAT_EQ(type_into_percent_box("33,3").value_or(-1), 0.333f);
    EXPECT_FALSE(type_into_percent_box("abc").has_value());
}

TEST(ValueEntryTest, ABoxNotDrawnForAFrameIsClosedAndEscapeCancels) {
    UiContext ctx;
    const ValueFormatter plain = [](float v) { return fmt::format("{:.1f}", v); };
    static const int key = 0;
    begin(ctx, 0);
    testing::pointer(ctx, 400, 120, testing::kPress);  // no font: the text is 0 wide at x
    value_entry_draw(ctx, at_ms(0), {.x = 400, .text = "0.5", .key = &key, .formatter = &plain, .y = 100, .height = 40});
    ASSERT_TRUE(open_value_edit().is_open);
    open_value_edit().is_drawn = false;
    value_box_frame_end();
    EXPECT_FALSE(open_value_edit().is_open);
    EXPECT_FALSE(value_box_cancel());
}

}  // namespace
}  // namespace nuvra::ui
