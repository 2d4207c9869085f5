#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "ui/text/dejavu.h"
#include "ui/text/row_labels.h"
#include "ui/text/text_draw.h"
#include "ui/ui_frame.h"

namespace nuvra::ui {
namespace {

using testing::begin;

struct TextFixture : ::testing::Test {
    UiContext ctx;
    TextFixture() {
        ctx.fonts = testing::dejavu_fonts();
        begin(ctx);
    }
    float width(std::string_view text, std::uint8_t size = 4) { return ctx_measure_text(ctx, size, text); }
};

TEST_F(TextFixture, EllipsizeKeepsTheLongestFittingStart) {
    const float hello = width("Hello\u2026");
    const float hello_w = width("Hello w\u2026");
    ASSERT_LT(hello, hello_w);
    const float between = (hello + hello_w) / 2;  // room for six characters and "…", not seven
    struct Case {
        std::string_view text;
        float max_width;
        std::string_view shortened;
    };
    const Case cases[] = {
        {"Hello world", between, "Hello\u2026"},  // the space before the ellipsis is trimmed
        {"Hello world", width("Hello world"), "Hello world"},  // fits exactly
        {"Hello world", 0, ""},
        {"", 0, ""},
        {"Hello world", std::numeric_limits<float>::quiet_NaN(), ""},
        {"Hello world", width("\u2026") / 2, ""},  // not even the ellipsis
        {"Hello world", width("\u2026"), "\u2026"},
        {"Gr\u00fc\u00dfe aus K\u00f6ln", width("Gr\u00fc\u00dfe\u2026") + 0.5f, "Gr\u00fc\u00dfe\u2026"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ctx_ellipsize_text(ctx, 4, c.text, c.max_width), c.shortened) << c.text << " in " << c.max_width;
}

TEST_F(TextFixture, CaretStopsAndLineRanges) {
    EXPECT_EQ(text_caret_stops(ctx, ""), (std::vector<CaretStop>{{0, 0}}));
    const std::vector<CaretStop> ab = text_caret_stops(ctx, "ab");
    ASSERT_EQ(ab.size(), 3u);
    EXPECT_EQ(ab[1].offset, 1u);
    EXPECT_FLOAT_EQ(ab[1].x, width("a"));
    EXPECT_EQ(ab[2].offset, 2u);
    EXPECT_FLOAT_EQ(ab[2].x, width("ab"));
    const std::vector<CaretStop> umlaut = text_caret_stops(ctx, "\u00e4x");  // two-byte first character
    EXPECT_EQ(umlaut[1].offset, 2u);

    const std::string text = "one two three";
    const auto ranges = text_line_ranges(ctx, 4, text, width("three") + 2);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], (std::pair<std::uint64_t, std::uint64_t>{0, 4}));
    EXPECT_EQ(ranges[1], (std::pair<std::uint64_t, std::uint64_t>{4, 8}));
    EXPECT_EQ(ranges[2], (std::pair<std::uint64_t, std::uint64_t>{8, text.size()}));
    EXPECT_FLOAT_EQ(ctx_text_height(ctx, 4, text, width("three") + 2), 3 * 22.5f);
}

TEST_F(TextFixture, ArbitraryTextKeepsLinesAndStopsInOrder) {
    // Words, spaces, line breaks, accents, right-to-left letters, a character no face has and
    // bytes that are not UTF-8, in random mixes and widths.
    const std::string_view pieces[] = {"word", " ", "  ", "\n", "\r\n", "\u00e9", "e\u0301", "\u05d0\u05d1",
                                       "\u0627\u0644", "\U0001F600", "\xff", "\xc3", "longerwordwithoutspaces", "\t"};
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int n = static_cast<int>(random() % 12); n > 0; --n) text += pieces[random() % std::size(pieces)];
        const float width = static_cast<float>(random() % 300) - 20;
        const auto ranges = text_line_ranges(ctx, 4, text, width);
        ASSERT_FALSE(ranges.empty()) << text;
        EXPECT_EQ(ranges.front().first, 0u) << text;
        EXPECT_EQ(ranges.back().second, text.size()) << text;
        for (const auto& [start, end] : ranges) EXPECT_LE(start, end) << text;  // lines in text order
        const auto stops = text_caret_stops(ctx, text);
        for (std::size_t i = 1; i < stops.size(); ++i) EXPECT_GT(stops[i].offset, stops[i - 1].offset) << text;
        EXPECT_LE(stops.back().offset, text.size());
        const std::string shortened = ctx_ellipsize_text(ctx, 4, text, width);
        EXPECT_LE(ctx_measure_text(ctx, 4, shortened), std::max(width, 0.0f)) << text;
    }
}

TEST_F(TextFixture, EntriesCarryPositionColourClipAndDepth) {
    ui_frame_begin(ctx, {}, 3840, 2160, 1080);  // scale 2
    ctx_push_group(ctx, {.alpha = 0.5f, .depth = 1, .slide = 10});
    ctx_draw_text(ctx, 5, 7, 4, {1, 0.5f, 0, 1}, "x");
    const TextEntry& entry = ctx.text[layer::Base].at(0);
    EXPECT_EQ(entry.x, 30.0f);
    EXPECT_EQ(entry.y, 14.0f);
    EXPECT_EQ(entry.depth, 1.0f);
    EXPECT_EQ(entry.colour, 0x7FFF7F00u);
    EXPECT_FALSE(entry.is_clipped);
    EXPECT_FLOAT_EQ(entry.layout.font_size_px, 36);

    ctx_push_clip(ctx, {0, 0, 100, 50});
    ctx_enter_layer(ctx, layer::Panel);
    ctx_draw_text(ctx, 0, 0, 4, {1, 1, 1, 1}, "clipped");
    EXPECT_TRUE(ctx.text[layer::Panel].at(0).is_clipped);
    EXPECT_EQ(ctx.text[layer::Panel][0].clip, (std::array<std::int32_t, 4>{20, 0, 220, 100}));
    ctx_enter_layer(ctx, layer::Popup);  // a popup opened after the clip: not clipped by it
    ctx_draw_text(ctx, 0, 0, 4, {1, 1, 1, 1}, "popup");
    EXPECT_FALSE(ctx.text[layer::Popup].at(0).is_clipped);
}

TEST_F(TextFixture, OutlinedSizeQueuesNineEntries) {
    ctx_draw_text(ctx, 100, 50, kOutlinedFontSize, {1, 1, 1, 1}, "Play");
    const auto& entries = ctx.text[layer::Base];
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0].x, 98.0f);
    EXPECT_EQ(entries[0].y, 48.0f);
    EXPECT_EQ(entries[0].colour, 0xCC000000u);
    EXPECT_EQ(entries[8].colour, 0xFFFFFFFFu);
    EXPECT_EQ(entries[8].x, 100.0f);
}

TEST_F(TextFixture, RightAlignedAndClippedText) {
    const float w = width("value");
    ctx_draw_text_right(ctx, 100, 0, 4, {1, 1, 1, 1}, "value");
    EXPECT_FLOAT_EQ(ctx.text[layer::Base].at(0).x, 100 - w);

    ctx_push_clip(ctx, {0, 0, 100, 100});
    ctx_draw_text_clipped(ctx, 0, 0, 4, {1, 1, 1, 1}, "box", {200, 10, 50, 20});
    const auto& clip = ctx.text[layer::Base].at(1).clip;
    EXPECT_TRUE(ctx.text[layer::Base][1].is_clipped);
    EXPECT_LT(clip[2], clip[0]) << "a box outside the clip draws nothing";
}

TEST_F(TextFixture, TrackedExtentCountsTheFontSize) {
    ctx.is_tracking_extent = true;
    ctx.extent_bottom = -std::numeric_limits<float>::infinity();
    ctx_draw_text(ctx, 0, 100, 4, {1, 1, 1, 1}, "row");
    EXPECT_GE(ctx.extent_bottom, 118.0f);
    const float height = ctx_draw_text_wrapped(ctx, 0, 200, 4, {1, 1, 1, 1}, "a b c", 1);
    EXPECT_FLOAT_EQ(height, 3 * 22.5f);
    EXPECT_FLOAT_EQ(ctx.extent_bottom, 200 + height);
}

TEST_F(TextFixture, PrepareShiftsTextByDepthPerEye) {
    PreparedText prepared;
    EXPECT_FALSE(text_prepare(prepared, ctx, 1000, 500, 0, 0.02f));
    EXPECT_EQ(prepared.viewport, (std::array<std::uint32_t, 2>{0, 0}));

    ctx_draw_text(ctx, 10, 20, 4, {1, 1, 1, 1}, "flat");
    ctx_push_group(ctx, {.depth = 1});
    ctx_push_clip(ctx, {0, 0, 100, 100});
    ctx_draw_text(ctx, 10, 20, 4, {1, 1, 1, 1}, "deep");
    ASSERT_TRUE(text_prepare(prepared, ctx, 1000, 500, 0, 0.02f));
    ASSERT_TRUE(text_prepare(prepared, ctx, 1000, 500, 1, 0.02f));
    EXPECT_EQ(prepared.viewport, (std::array<std::uint32_t, 2>{1000, 500}));
    const TextArea& flat_left = prepared.areas[0][layer::Base].at(0);
    const TextArea& flat_right = prepared.areas[1][layer::Base].at(0);
    EXPECT_EQ(flat_left.left, flat_right.left);
    EXPECT_EQ(flat_left.bounds[0], std::numeric_limits<std::int32_t>::min());
    const TextArea& deep_left = prepared.areas[0][layer::Base].at(1);
    const TextArea& deep_right = prepared.areas[1][layer::Base].at(1);
    EXPECT_FLOAT_EQ(deep_left.left, 20);
    EXPECT_FLOAT_EQ(deep_right.left, 0);
    EXPECT_EQ(deep_left.bounds, (std::array<std::int32_t, 4>{10, 0, 110, 100}));
    EXPECT_EQ(deep_right.bounds, (std::array<std::int32_t, 4>{-10, 0, 90, 100}));
}

TEST_F(TextFixture, SearchHitsMarkOnlyWholeCharactersInTheShownPart) {
    const std::string label = "Caf\u00e9 au lait";  // é is two bytes, 3..5
    const auto marks = [&](std::pair<std::uint64_t, std::uint64_t> shown,
                           std::vector<std::pair<std::uint64_t, std::uint64_t>> hits) {
        begin(ctx);
        search_hits_draw(ctx, 50, 10, label, shown, hits);
        return ctx.layers[layer::Base].primitives;
    };
    EXPECT_TRUE(marks({0, label.size()}, {{0, 4}}).empty()) << "ends inside é";
    EXPECT_TRUE(marks({7, label.size()}, {{0, 5}}).empty()) << "outside the shown part";
    const auto whole = marks({0, label.size()}, {{0, 5}});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_FLOAT_EQ(whole[0].x, 48);
    EXPECT_FLOAT_EQ(whole[0].w, width("Caf\u00e9") + 4);
    const auto straddling = marks({1, label.size()}, {{0, 5}});
    ASSERT_EQ(straddling.size(), 1u);
    EXPECT_FLOAT_EQ(straddling[0].x, 48) << "marked from the shown start";
    EXPECT_FLOAT_EQ(straddling[0].w, width("af\u00e9") + 4);
}

TEST_F(TextFixture, RowLabelShortensAndOffersTheFullLabel) {
    testing::pointer(ctx, 20, 20, 0);
    EXPECT_FLOAT_EQ(settings_row_label(ctx, 0, 20, 0, 5, "Brightness", false), 42);
    EXPECT_TRUE(ctx.text[layer::Base].empty()) << "no room after the icon";
    EXPECT_EQ(ctx.layers[layer::Base].icons.size(), 1u);
    EXPECT_TRUE(ctx.layers[layer::Base].primitives.empty()) << "no leader line";

    begin(ctx, 16);
    testing::pointer(ctx, 20, 20, 0);
    settings_row_label(ctx, 0, 400, 0, -1, "Brightness", false);
    EXPECT_FALSE(ctx.tooltip) << "a label that fits offers nothing";
    EXPECT_EQ(ctx.layers[layer::Base].primitives.size(), 1u);

    begin(ctx, 32);
    testing::pointer(ctx, 20, 20, 0);
    settings_row_label(ctx, 0, width("Bright\u2026") + 1, 0, -1, "Brightness", true);
    ASSERT_TRUE(ctx.tooltip);
    EXPECT_EQ(ctx.tooltip->lines.at(0).text, "Brightness");
    EXPECT_EQ(ctx.text[layer::Base].at(0).colour, 0x3FFFFFFFu);
}

}  // namespace
}  // namespace nuvra::ui
