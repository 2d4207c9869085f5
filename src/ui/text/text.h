// The UI's text engine: a font set made from the font catalog (faces asked for by family name and
// weight, with per-character fallback over every catalogued face), paragraph shaping with
// HarfBuzz and bidi levels from FriBidi, line breaking with libunibreak, the two layout
// operations every UI text goes through, and glyph rasterisation with FreeType for the glyph
// atlas. Depends on fonts and the UI context's plain layout types.
//
// A FontSet is built on the "ui-fonts" thread or the render thread and afterwards used by one
// thread at a time (the render thread); it is not safe to share between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fonts.h"
#include "ui/text_layout.h"

namespace nuvra::ui::text {

// What a face resolved to, for logs and tests.
struct FaceInfo {
    std::string family;  // first family name; "?" when the face has none
    std::uint16_t weight = 400;
    std::filesystem::path file;
};

// An 8-bit coverage bitmap of one glyph; (left, top) is its top-left corner relative to the pen
// position on the baseline, y upwards as FreeType gives it.
struct GlyphBitmap {
    std::uint32_t width = 0, height = 0;
    std::int32_t left = 0, top = 0;
    std::vector<std::uint8_t> coverage;  // width x height, rows top to bottom
};

class FontSet {
public:
    // Faces come from `catalog`; a catalog without faces gives a set that lays out every text
    // with no glyphs (width 0, one line high). Never fails.
    explicit FontSet(fonts::FontCatalog catalog);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The face of glyph ids in layouts made by this set; none for an id it never gave out.
    std::optional<FaceInfo> face_info(std::uint32_t face) const;

    // Drops cached shaping results not used during the last `keep_age` trims and advances the
    // cache's age by one. The renderer trims once per UI frame (keep-age 120).
    void trim_shaping_cache(std::uint32_t keep_age);
    std::size_t shaping_cache_size() const;

    // Renders one glyph at `size_px` (unhinted, grey-scale); none when the face cannot be loaded
    // or the glyph has no outline or bitmap.
    std::optional<GlyphBitmap> rasterize(std::uint32_t face, std::uint32_t glyph, float size_px);

    struct State;  // faces, caches and the FreeType library, in font_set.cpp
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Laid-out text and one measure of it, in the pixels of the scale it was laid out at: the widest
// line for `text_layout`, the total height for `text_layout_wrapped`.
struct LaidOutText {
    TextLayout layout;
    float extent = 0;
};

// Builds the set from a snapshot of the process-wide font catalog, lays out "Ag" at every size
// index so that the first frame finds its faces loaded, and logs the chosen faces once
// ("ui font faces: 0=DejaVu Sans/400, ..."). The body of the "ui-fonts" prefetch thread.
std::shared_ptr<FontSet> text_system_new();
// The same over a given catalog (a pinned font in tests, a restricted set).
std::shared_ptr<FontSet> text_system_new(fonts::FontCatalog catalog);

// Unwrapped: the text breaks only at its own line breaks.
LaidOutText text_layout(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text);
// The same into a layout whose storage is reused; returns the widest line.
float text_layout_into(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text,
                       TextLayout& layout);
// The widest line of `text_layout` without placing glyphs.
float text_measure(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text);
// Wrapped to `width` (raised to 1) at word boundaries, inside a word only when the word alone is
// wider than the line. The extent is line height x scale x the number of lines (at least one).
LaidOutText text_layout_wrapped(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text,
                                float width);
// The same into a layout whose storage is reused; returns the height.
float text_layout_wrapped_into(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text,
                               float width, TextLayout& layout);

}  // namespace nuvra::ui::text
