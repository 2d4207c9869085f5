#include "ui/widget/text_area.h"

#include <gtest/gtest.h>

#include "../text/dejavu.h"
#include "../ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;
using testing::begin;

struct Area {
    UiContext ctx;
    TextAreaState state;
    Area() { ctx.fonts = testing::dejavu_fonts(); }
    TextAreaResponse press(std::string_view text, float px, float py, std::int64_t ms, std::uint32_t flags = testing::kPressRelease) {
        begin(ctx, ms);
        testing::pointer(ctx, px, py, flags);
        return text_area_draw(state, ctx, at_ms(ms), {.x = 100, .y = 100, .width = 400, .before = text, .is_editing = true});
    }
};

TEST(TextAreaTest, LineFeedsMakeLinesAndPressesMapToCharacters) {
    Area area;
    const TextAreaResponse r = area.press("a\n\nb", 480, 182, 0);  // right of the last line: the end of b
    ASSERT_EQ(area.state.lines.size(), 3u);
    EXPECT_EQ(area.state.lines[1].text, "");
    EXPECT_EQ(area.state.lines[2].stops.front().index, 3u);
    EXPECT_EQ(r.click, 0);
    EXPECT_EQ(r.caret, 4u);
    EXPECT_FLOAT_EQ(r.height, 3 * 22.5f + 16);

    Area empty;
    const TextAreaResponse e = empty.press("", 300, 120, 0);
    EXPECT_FLOAT_EQ(e.height, 61);
    EXPECT_EQ(e.click, 0);
    EXPECT_EQ(e.caret, 0u);
}

TEST(TextAreaTest, SecondPressOnTheSameCaretWithin500MsIsADoubleClick) {
    for (const auto& [gap, second] : {std::pair<std::int64_t, std::int64_t>{500, 2}, {501, 0}}) {
        Area area;
        EXPECT_EQ(area.press("hello", 105, 110, 0).click, 0);
        EXPECT_EQ(area.press("hello", 105, 110, gap).click, second);
        if (second == 2) {
            EXPECT_EQ(area.press("hello", 105, 110, gap + 50).click, 0);  // the record was used up
        }
    }
}

}  // namespace
}  // namespace nuvra::ui
