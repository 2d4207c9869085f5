#include "ui/widget/text_input.h"

#include <gtest/gtest.h>

#include "../text/dejavu.h"
#include "../ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::at_ms;
using testing::begin;
using Kind = TextEditEvent::Kind;

constexpr Rect kField{100, 100, 400, 40};

TEST(TextSanitizeTest, DropsControlCharactersAndStopsAtTheBudget) {
    struct Case {
        std::string_view text;
        std::uint64_t budget;
        std::string_view expected;
    };
    for (const Case c : {Case{"ab\tc\nd", 3, "abc"}, Case{"\xc3\xa9", 2, "\xc3\xa9"}, Case{"\xe2\x82\xac", 2, ""},
                         Case{"a\xe2\x82\xac" "b", 2, "a"}, Case{"x\x7f\xc2\x85y", 10, "xy"}, Case{"abc", 0, ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(text_sanitize(c.text, c.budget), c.expected);
    }
}

struct Field {
    UiContext ctx;
    TextInputState state;

    explicit Field(std::string_view text, bool is_masked = false) {
        ctx.fonts = testing::dejavu_fonts();
        state.is_masked = is_masked;
        text_input_set(state, text);
        text_input_focus(state, at_ms(0));
    }
    TextInputResponse frame(std::vector<TextEditEvent> events, std::int64_t ms = 16) {
        begin(ctx, ms);
        return text_input_draw(state, ctx, at_ms(ms), {.rect = kField, .events = events});
    }
};

TEST(TextInputTest, MaskedFieldNeverCopiesAndItsCutDeletes) {
    Field masked("secret", true);
    masked.frame({{.kind = Kind::SelectAll}, {.kind = Kind::Copy}});
    EXPECT_FALSE(masked.ctx.clipboard_out.has_value());
    masked.frame({{.kind = Kind::SelectAll}, {.kind = Kind::Cut}});
    EXPECT_FALSE(masked.ctx.clipboard_out.has_value());
    EXPECT_EQ(masked.state.text, "");
    EXPECT_EQ(text_input_display_text(Field("a\xc3\xa9z", true).state, 0, 4), "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");

    Field plain("secret");
    plain.frame({{.kind = Kind::SelectAll}, {.kind = Kind::Cut}});
    EXPECT_EQ(plain.ctx.clipboard_out, "secret");
    EXPECT_EQ(plain.state.text, "");
}

TEST(TextInputTest, MaskedStopsLieBetweenCharactersOfTheRealText) {
    Field masked("a\xc3\xa9z", true);
    masked.frame({});
    std::vector<std::uint64_t> offsets;
    for (const CaretStop& s : masked.state.stops) offsets.push_back(s.offset);
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 1, 3, 4}));
}

TEST(TextInputTest, CaretMovesByCharacterAndByWord) {
    struct Case {
        std::string_view text;
        std::uint64_t from;
        TextEditEvent event;
        std::uint64_t caret;
    };
    const TextEditEvent word_left{.kind = Kind::Left, .word = true}, word_right{.kind = Kind::Right, .word = true};
    for (const Case& c : {Case{"foo bar", 7, word_left, 4}, Case{"foo bar", 0, word_right, 4}, Case{"foo bar", 4, word_right, 7},
                          Case{"\xc3\xa9t\xc3\xa9 ok", 8, word_left, 6}, Case{"\xc3\xa9t\xc3\xa9 ok", 6, word_left, 2},
                          Case{"\xc3\xa9t\xc3\xa9 ok", 2, word_left, 0}, Case{"\xc3\xa9t", 3, {.kind = Kind::Left}, 2},
                          Case{"\xc3\xa9t", 0, {.kind = Kind::Right}, 2}, Case{"ab", 1, {.kind = Kind::Up}, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.text << " from " << c.from);
        Field field(c.text);
        field.state.caret = c.from;
        field.frame({c.event});
        EXPECT_EQ(field.state.caret, c.caret);
    }
}

TEST(TextInputTest, ShiftSelectsAndAPlainMoveDropsTheSelection) {
    Field field("hello");
    field.frame({{.kind = Kind::Left, .shift = true}, {.kind = Kind::Left, .shift = true}});
    EXPECT_EQ(field.state.anchor, 5u);
    EXPECT_EQ(field.state.caret, 3u);
    field.frame({{.kind = Kind::Right}});
    EXPECT_EQ(field.state.caret, 4u);
    EXPECT_FALSE(field.state.anchor.has_value());
}

TEST(TextInputTest, TypingKeepsToTheMaximumLength) {
    Field field("");
    field.state.max_length = 3;
    field.frame({{.kind = Kind::Insert, .text = "ab\tc\nd"}, {.kind = Kind::Char, .character = U'x'}});
    EXPECT_EQ(field.state.text, "abc");
}

TEST(TextInputTest, PressOutsideUnfocusesAndPressInsideFocuses) {
    Field field("abc");
    begin(field.ctx, 16);
    testing::pointer(field.ctx, 10, 10, testing::kPress);
    TextInputResponse r = text_input_draw(field.state, field.ctx, at_ms(16), {.rect = kField});
    EXPECT_FALSE(r.is_focused);
    begin(field.ctx, 32);
    testing::pointer(field.ctx, 480, 120, testing::kPress);
    r = text_input_draw(field.state, field.ctx, at_ms(32), {.rect = kField});
    EXPECT_TRUE(r.is_focus_gained);
    EXPECT_EQ(field.state.caret, 3u);  // the stop nearest to a press past the text is its end
}

}  // namespace
}  // namespace nuvra::ui
