#include <gtest/gtest.h>

#include "logging/logging.h"
#include "ui/text/dejavu.h"
#include "ui/text/prefetch.h"
#include "ui/text/text.h"

namespace nuvra::ui::text {
namespace {

using ui::testing::dejavu_catalog;
using ui::testing::dejavu_face;

float width_of(FontSet& fonts, std::string_view text, std::uint8_t size = 4) {
    return text_layout(fonts, size, 1, text).extent;
}

TEST(UiText, SizeIndexesResolveToTheNearestWeight) {
    FontSet fonts(dejavu_catalog());
    struct Case {
        std::uint8_t index;
        std::uint16_t weight;
    };
    // 500 takes regular (nothing between 500 and 400... lighter first), 600 and 700 take bold,
    // "Arial" falls back to the desktop's sans family.
    const Case cases[] = {{0, 400}, {2, 700}, {4, 400}, {5, 700}, {6, 400}, {8, 700}, {9, 400}};
    for (const Case& c : cases) {
        const LaidOutText laid = text_layout(fonts, c.index, 1, "Ag");
        ASSERT_EQ(laid.layout.glyphs.size(), 2u) << int(c.index);
        const auto info = fonts.face_info(laid.layout.glyphs[0].face);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->family, "DejaVu Sans");
        EXPECT_EQ(info->weight, c.weight) << int(c.index);
    }
}

TEST(UiText, UnwrappedWidthIsTheWidestLine) {
    FontSet fonts(dejavu_catalog());
    EXPECT_EQ(width_of(fonts, ""), 0.0f);
    const float short_line = width_of(fonts, "ab"), long_line = width_of(fonts, "abcdef");
    EXPECT_GT(long_line, short_line);
    const LaidOutText two = text_layout(fonts, 4, 1, "ab\r\nabcdef");
    EXPECT_EQ(two.layout.lines.size(), 2u);
    EXPECT_FLOAT_EQ(two.extent, long_line);
    EXPECT_EQ(two.layout.lines[1].text_start, 4u);
    EXPECT_FLOAT_EQ(two.layout.lines[1].top, 22.5f);
    // Scale multiplies every length.
    EXPECT_NEAR(text_layout(fonts, 4, 2, "abcdef").extent, 2 * long_line, 1e-3);
    EXPECT_FLOAT_EQ(text_layout(fonts, 4, 2, "x").layout.line_height_px, 45);
}

TEST(UiText, WrappedHeightCountsLines) {
    FontSet fonts(dejavu_catalog());
    EXPECT_FLOAT_EQ(text_layout_wrapped(fonts, 4, 2, "", 100).extent, 45);  // one line high
    const float word = width_of(fonts, "word");
    // Two words fit a line only when both do; the space between them hangs at a line's end.
    EXPECT_EQ(text_layout_wrapped(fonts, 4, 1, "word word", 2 * word + 20).layout.lines.size(), 1u);
    EXPECT_EQ(text_layout_wrapped(fonts, 4, 1, "word word", word + 1).layout.lines.size(), 2u);
    // A word wider than the line is split between its letters; below 1 pixel, one glyph a line.
    EXPECT_EQ(text_layout_wrapped(fonts, 4, 1, "wordword", word + 1).layout.lines.size(), 2u);
    EXPECT_EQ(text_layout_wrapped(fonts, 4, 1, "abc", 0.5f).layout.lines.size(), 3u);
    EXPECT_FLOAT_EQ(text_layout_wrapped(fonts, 4, 1, "abc", -5).extent, 3 * 22.5f);
}

TEST(UiText, MissingCharactersComeFromAnotherFace) {
    fonts::FontCatalog catalog = dejavu_catalog();
    catalog.faces.push_back(dejavu_face("DejaVuSansMono.ttf", "DejaVu Sans Mono", 400));
    FontSet fonts(catalog);
    const TextLayout layout = text_layout(fonts, 4, 1, "a\u2312b").layout;  // DejaVu Sans has no ARC
    ASSERT_EQ(layout.glyphs.size(), 3u);
    EXPECT_EQ(fonts.face_info(layout.glyphs[0].face)->family, "DejaVu Sans");
    EXPECT_EQ(fonts.face_info(layout.glyphs[1].face)->family, "DejaVu Sans Mono");
    EXPECT_NE(layout.glyphs[1].glyph, 0u);
    EXPECT_EQ(layout.glyphs[1].cluster, 1u);
    EXPECT_EQ(layout.glyphs[2].cluster, 4u);
}

TEST(UiText, RightToLeftRunsAreReversed) {
    FontSet fonts(dejavu_catalog());
    // Hebrew alef, bet after Latin: the Hebrew letters are drawn right to left.
    const TextLayout layout = text_layout(fonts, 4, 1, "ab \u05D0\u05D1").layout;
    ASSERT_EQ(layout.glyphs.size(), 5u);
    EXPECT_EQ(layout.glyphs[3].cluster, 5u);  // bet before alef on screen
    EXPECT_EQ(layout.glyphs[4].cluster, 3u);
    EXPECT_LT(layout.glyphs[3].x, layout.glyphs[4].x);
}

TEST(UiText, ShapingCacheKeepsRecentParagraphs) {
    FontSet fonts(dejavu_catalog());
    text_layout(fonts, 4, 1, "first");
    fonts.trim_shaping_cache(2);
    text_layout(fonts, 4, 1, "second");
    EXPECT_EQ(fonts.shaping_cache_size(), 2u);
    for (int i = 0; i < 3; ++i) {
        text_layout(fonts, 4, 1, "second");
        fonts.trim_shaping_cache(2);
    }
    EXPECT_EQ(fonts.shaping_cache_size(), 1u);  // "first" was not used during the last 2 trims
}

TEST(UiText, RasterisesCoverage) {
    FontSet fonts(dejavu_catalog());
    const TextLayout layout = text_layout(fonts, 4, 1, "A").layout;
    const auto bitmap = fonts.rasterize(layout.glyphs.at(0).face, layout.glyphs[0].glyph, 18);
    ASSERT_TRUE(bitmap);
    EXPECT_GT(bitmap->width, 5u);
    EXPECT_GT(bitmap->height, 10u);
    EXPECT_GT(bitmap->top, 10);
    EXPECT_TRUE(std::any_of(bitmap->coverage.begin(), bitmap->coverage.end(), [](std::uint8_t v) { return v == 255; }));
    EXPECT_FALSE(fonts.rasterize(99, 1, 18));
}

TEST(UiText, BuildingLogsTheFaceOfEverySize) {
    log::init_logging();  // NUVRA_LOG=info for this test program
    text_system_new(dejavu_catalog());
    const std::vector<std::string> ring = log::read_log_ring();
    const auto line = std::find_if(ring.rbegin(), ring.rend(),
                                   [](const std::string& l) { return l.find("ui font faces: ") != std::string::npos; });
    ASSERT_NE(line, ring.rend());
    EXPECT_NE(line->find("ui font faces: 0=DejaVu Sans/400, 1=DejaVu Sans/400, 2=DejaVu Sans/700, 3=DejaVu Sans/400, "
                         "4=DejaVu Sans/400, 5=DejaVu Sans/700, 6=DejaVu Sans/400, 7=DejaVu Sans/700, "
                         "8=DejaVu Sans/700, 9=DejaVu Sans/400"),
              std::string::npos)
        << *line;
    EXPECT_NE(line->find("nuvra::ui::text"), std::string::npos);
}

TEST(UiText, PrefetchHandsOverOneFontSet) {
    const auto prefetch = FontPrefetch::start();
    const std::shared_ptr<FontSet> fonts = prefetch->take();
    ASSERT_TRUE(fonts);
    EXPECT_EQ(prefetch->take(), fonts);
    EXPECT_GT(text_layout(*fonts, 4, 1, "Ag").extent, 0.0f);  // the machine's fonts
}

TEST(UiText, NoFacesGiveNoGlyphs) {
    FontSet fonts(fonts::FontCatalog{});
    const LaidOutText laid = text_layout(fonts, 4, 1, "abc");
    EXPECT_TRUE(laid.layout.glyphs.empty());
    EXPECT_EQ(laid.extent, 0.0f);
    EXPECT_FLOAT_EQ(text_layout_wrapped(fonts, 4, 1, "abc", 10).extent, 22.5f);
}

}  // namespace
}  // namespace nuvra::ui::text
