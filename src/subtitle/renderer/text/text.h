// The subtitle renderer's text side: its font system over a copy of the font catalog (with the
// fonts a subtitle track attaches searched first), shaping of a cue's runs with HarfBuzz into
// lines (wrapped at spaces, balanced), and rasterisation with FreeType into a straight-alpha
// image with outline (FreeType's stroker) and shadow. Used by one thread at a time (the thread
// that owns the renderer).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fonts/fonts.h"
#include "subtitle/cue.h"

namespace nuvra::subtitle::renderer::text {

// Fonts a subtitle track carries: (attachment name, font file bytes).
using FontAttachmentList =
    std::shared_ptr<const std::vector<std::pair<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>>>;

class SubtitleFonts {
public:
    explicit SubtitleFonts(fonts::FontCatalog catalog);
    ~SubtitleFonts();
    SubtitleFonts(const SubtitleFonts&) = delete;
    SubtitleFonts& operator=(const SubtitleFonts&) = delete;

    // Installs the attached fonts (searched before the catalog); the same list again changes
    // nothing. Every change raises the generation and empties the caches.
    void set_attachments(const FontAttachmentList& list);
    std::uint64_t generation() const;
    // The family a run with these families, weight and slant is drawn with ("?" without faces).
    std::string resolved_family(const FontFamilyList& families, bool bold, bool italic);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// How one run is painted. Colours are straight RGBA.
struct RunPaint {
    Rgba text{255, 255, 255, 255};
    Rgba outline{0, 0, 0, 255};
    Rgba shadow{0, 0, 0, 255};
    float outline_px = 0;
    float shadow_px = 0;
    bool underline = false, strikeout = false;
    std::optional<Rgba> box;  // an opaque box behind the run's part of each line instead of an outline
};

struct PlacedGlyph {
    std::uint32_t face = 0;
    std::uint32_t glyph = 0;
    float size_px = 0;    // em height
    float size_x_px = 0;  // em width (the run's horizontal scale)
    float x = 0, y = 0;  // pen position on the baseline, block pixels
    std::uint32_t run = 0;
};

// A rectangle of a run's paint on one line, block pixels: a box behind text or a line through it.
struct RunRect {
    float x = 0, y = 0, width = 0, height = 0;
    std::uint32_t run = 0;
};

struct ShapedBlock {
    std::vector<PlacedGlyph> glyphs;
    std::vector<RunRect> boxes;        // drawn first, in the run's box colour
    std::vector<RunRect> decorations;  // underlines and strike-throughs, drawn like the glyphs
    std::vector<RunPaint> paints;  // per run
    float width = 0, height = 0;   // the text block
    float overhang = 0;            // how far outline and shadow reach outside it
    std::uint32_t line_count = 0;
};

// What shaping needs of the frame: sizes in canvas pixels.
struct ShapeContext {
    float picture_width = 0, picture_height = 0;
    float canvas_height = 0;
    float font_size = 0.04f;      // the user's size; 0.04 is neutral
    float wrap_width = 0;         // lines wrap to this width
    Rgba colour{255, 255, 255, 255};
    float outline_px = 0;         // the user's outline width
};

// One glyph of an unwrapped line, for line breaking: its horizontal extent and whether it is a
// lone U+0020.
struct GlyphExtent {
    float left = 0, right = 0;
    bool space = false;
};

// Where the lines of an unwrapped line start (first glyph indexes, the first 0): a greedy pass
// breaking at spaces so that lines stay narrower than `width`, then passes that move the last
// word of a line down while that makes two neighbouring lines closer in width.
std::vector<std::size_t> balanced_line_starts(std::span<const GlyphExtent> glyphs, float width);
// The greedy pass alone (word wrapping).
std::vector<std::size_t> greedy_line_starts(std::span<const GlyphExtent> glyphs, float width);

// Shapes the cue's runs into a laid-out block aligned by the cue's alignment inside its widest
// line; none when there is nothing to draw.
std::optional<ShapedBlock> shape_cue(SubtitleFonts& fonts, const CueText& cue, const ShapeContext& context);

// A straight-alpha RGBA image.
struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The largest image of one cue: a side of 16,384 pixels and 16 Mi pixels (64 MiB).
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 24;

// The block drawn into an image of its size grown by `margin` pixels on every side: shadows,
// then outlines, then fills; `opacity` scales every alpha. None when that image would pass the
// limits above (or the block has no finite size): such a cue cannot be drawn.
std::optional<Image> rasterize_block(SubtitleFonts& fonts, const ShapedBlock& block, std::uint32_t margin,
                                     float opacity = 1.0f);

// Source-over of a straight-alpha pixel onto another.
void composite_over(std::uint8_t* dst, const std::uint8_t* src, float opacity = 1.0f);

}  // namespace nuvra::subtitle::renderer::text
