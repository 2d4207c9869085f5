// The glyph atlas: glyphs keep their place while used, give it up to newcomers once a frame no
// longer uses them, and the texture grows only when this frame's glyphs alone do not fit.
#include <gtest/gtest.h>

#include <set>

#include "ui/renderer/glyph_atlas.h"

namespace nuvra::ui {
namespace {

text::GlyphBitmap square(std::uint32_t side, std::uint8_t value = 200) {
    return {.width = side, .height = side, .left = 1, .top = static_cast<std::int32_t>(side),
            .coverage = std::vector<std::uint8_t>(std::size_t{side} * side, value)};
}

GlyphKey key(std::uint32_t glyph) { return {.face = 0, .glyph = glyph, .size_64ths = 14 * 64}; }

TEST(GlyphAtlas, PlacedGlyphsDoNotOverlapAndKeepTheirPlace) {
    GlyphAtlas atlas(64, 64);
    std::vector<GlyphPlace> places;
    for (std::uint32_t g = 0; g < 12; ++g) places.push_back(*atlas.place(key(g), square(10 + g % 3)));
    for (std::size_t i = 0; i < places.size(); ++i) {
        const GlyphPlace& a = places[i];
        EXPECT_LE(a.x + a.width, 64u);
        EXPECT_LE(a.y + a.height, 64u);
        for (std::size_t j = i + 1; j < places.size(); ++j) {
            const GlyphPlace& b = places[j];
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << i << " " << j;
        }
    }
    // Asked again: the same place, no new upload.
    atlas.take_uploads();
    const GlyphPlace again = *atlas.place(key(3), square(99));
    EXPECT_EQ(again.x, places[3].x);
    EXPECT_EQ(again.y, places[3].y);
    EXPECT_TRUE(atlas.take_uploads().empty());
    // A space has no texels.
    EXPECT_EQ(atlas.place(key(100), text::GlyphBitmap{})->width, 0u);
}

TEST(GlyphAtlas, AFullAtlasDropsGlyphsThisFrameDoesNotUseBeforeItGrows) {
    GlyphAtlas atlas(32, 64);
    // Four 15 x 15 glyphs (16 with the gap) fill 32 x 32.
    for (std::uint32_t g = 0; g < 4; ++g) ASSERT_TRUE(atlas.place(key(g), square(15)));
    atlas.clear_marks();  // the next frame
    ASSERT_TRUE(atlas.place(key(0), square(15)));
    const std::uint32_t generation = atlas.generation();
    ASSERT_TRUE(atlas.place(key(10), square(15)));
    EXPECT_EQ(atlas.size(), 32u);  // room made by dropping unused glyphs 1..3
    EXPECT_GT(atlas.generation(), generation);
    EXPECT_TRUE(atlas.needs_full_refill());
    EXPECT_EQ(atlas.glyph_count(), 2u);
    EXPECT_EQ(atlas.take_uploads().size(), 2u);  // both glyphs written anew

    // Within one frame nothing may go: the texture doubles instead, up to its limit.
    for (std::uint32_t g = 20; g < 22; ++g) ASSERT_TRUE(atlas.place(key(g), square(15)));
    ASSERT_TRUE(atlas.place(key(30), square(15)));
    EXPECT_EQ(atlas.size(), 64u);
    EXPECT_EQ(atlas.glyph_count(), 5u);
    for (std::uint32_t g = 40; g < 51; ++g) ASSERT_TRUE(atlas.place(key(g), square(15))) << g;
    EXPECT_FALSE(atlas.place(key(60), square(15)));  // 17 glyphs of 16 x 16 exceed 64 x 64
}

}  // namespace
}  // namespace nuvra::ui
