// Laid-out text as plain data: the font-size table every UI text names an index of, and the lines
// and positioned glyphs that the text engine (ui/text) produces and the renderer draws. Nothing
// here shapes or rasterises; any thread may read these values.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nuvra::ui {

// One row of the font-size table. Sizes are logical pixels; the line height is 1.25 x the size.
struct FontSizeRow {
    float size_px;
    float line_height_px;
    std::uint16_t weight;     // OpenType weight scale
    std::string_view family;  // asked for by name; fallback supplies characters it lacks
};

inline constexpr std::size_t kFontSizeCount = 10;
// Drawn with a dark eight-way outline by ctx_draw_text.
inline constexpr std::uint8_t kOutlinedFontSize = 9;

inline constexpr std::array<FontSizeRow, kFontSizeCount> kFontSizes{{
    {11, 13.75f, 400, "Segoe UI"},
    {14, 17.5f, 400, "Segoe UI"},
    {14, 17.5f, 600, "Segoe UI"},
    {17, 21.25f, 400, "Segoe UI"},
    {18, 22.5f, 400, "Segoe UI"},
    {18, 22.5f, 600, "Segoe UI"},
    {18, 22.5f, 500, "Segoe UI"},
    {22, 27.5f, 600, "Segoe UI"},
    {15, 18.75f, 700, "Segoe UI"},
    {22, 27.5f, 400, "Arial"},
}};

// The row of `index`; an index past the table reads the last row.
constexpr const FontSizeRow& font_size_row(std::uint8_t index) {
    return kFontSizes[index < kFontSizeCount ? index : kFontSizeCount - 1];
}

// One shaped glyph, positioned relative to the layout's top-left corner.
struct PlacedGlyph {
    std::uint32_t face = 0;     // index into the font set's faces (the rasteriser's key)
    std::uint32_t glyph = 0;    // glyph id within that face
    float x = 0;                // pen position on the line
    float y = 0;                // baseline, including the glyph's vertical offset
    float advance = 0;
    std::uint32_t cluster = 0;  // byte offset in the text where the glyph's character cluster starts
};

// One visual line: glyphs [first_glyph, first_glyph + glyph_count) in visual order. Byte
// offsets are into the whole laid-out text.
struct TextLine {
    std::uint32_t first_glyph = 0;
    std::uint32_t glyph_count = 0;
    float width = 0;     // white space that ends a wrapped line hangs outside it
    float top = 0;
    float baseline = 0;
    std::uint32_t text_start = 0, text_end = 0;            // the line's bytes
    std::uint32_t paragraph_start = 0, paragraph_end = 0;  // its logical line, without the break
};

// A text laid out at one pixel size; lengths are in the pixels of the scale it was laid out at.
struct TextLayout {
    float font_size_px = 0;
    float line_height_px = 0;
    std::vector<TextLine> lines;
    std::vector<PlacedGlyph> glyphs;
};

}  // namespace nuvra::ui
