// A cue's runs shaped with HarfBuzz into wrapped, aligned lines of placed glyphs.
#include <algorithm>
#include <cmath>

#include <hb-ft.h>

#include "core/unicode/unicode.h"
#include "core/utf8.h"
#include "subtitle/renderer/text/internal.h"

namespace nuvra::subtitle::renderer::text {
namespace {

struct RunLook {
    std::uint32_t face = kNoFace;
    float size_px = 8;      // em size
    float size_x_px = 8;    // em width: the em size times the horizontal scale
    float spacing_px = 0;   // added after every glyph
    float line_px = 10.4f;  // exact line height
    float ascent_px = 8, descent_px = 2;
};

struct Glyph {
    PlacedGlyph placed;
    float advance = 0;
    bool space = false;
    std::uint8_t level = 0;  // bidi embedding level; odd: right to left
};

// One run's piece of a paragraph, before shaping.
struct Piece {
    std::uint32_t run = 0;
    std::string_view text;
};

struct Paragraph {
    std::vector<Piece> pieces;
    std::vector<Glyph> glyphs;  // logical order
    float line_px = 0, ascent_px = 0, descent_px = 0;
    std::uint32_t first_run = 0;
};

float clampf(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

Rgba colour_or(const std::optional<Rgba>& colour, Rgba fallback) { return colour ? *colour : fallback; }

// The look of one run: its face, sizes and paint.
RunLook run_look(SubtitleFonts::Impl& fonts, const CueStyle& style, const ShapeContext& c, RunPaint& paint) {
    RunLook look;
    const bool bold = style.bold.value_or(true);  // text without an explicit weight is drawn bold
    look.face = fonts.resolve(style.font_family, bold, style.italic);
    const float scale = c.font_size / 0.04f;
    const float j = c.picture_height, k = c.canvas_height;
    OpenFace* face = look.face == kNoFace ? nullptr : fonts.face(look.face);
    const float units = face && face->ft->units_per_EM ? face->ft->units_per_EM : 1000.0f;
    const float ascender = face ? face->ft->ascender / units : 0.8f;
    const float descender = face ? -face->ft->descender / units : 0.2f;
    float em = std::max(k * c.font_size, 8.0f);
    float line = 1.3f * em;
    if (style.font_size) {
        if (style.font_size->kind == FontSize::Kind::FrameHeight) {
            line = style.font_size->value * j * scale;
            em = line / std::max(ascender + descender, 0.1f);
        } else {
            em = style.font_size->value * j * scale;
            line = 1.3f * em;
        }
    }
    const float sy = style.scale_y.value_or(1.0f);
    look.size_px = clampf(em * sy, 8.0f, std::max(k, 8.0f));
    look.size_x_px = look.size_px * clampf(style.scale_x.value_or(1.0f) / std::max(sy, 1e-3f), 0.05f, 100.0f);
    if (style.letter_spacing)
        look.spacing_px = clampf(*style.letter_spacing * c.picture_width * scale, -c.picture_width, c.picture_width);
    look.line_px = clampf(line * sy, 1.0f, std::max(4 * k, 1.0f));  // a line at most four canvases high
    look.ascent_px = ascender * look.size_px;
    look.descent_px = descender * look.size_px;
    paint.text = colour_or(style.color, c.colour);
    paint.outline = colour_or(style.outline_color, Rgba{0, 0, 0, 255});
    paint.shadow = colour_or(style.shadow_color, Rgba{0, 0, 0, 255});
    paint.outline_px = style.outline_width ? std::round(clampf(*style.outline_width * j * scale, 0, 0.1f * k)) : c.outline_px;
    paint.shadow_px = style.shadow_offset ? std::round(clampf(*style.shadow_offset * j * scale, 0, 0.1f * k)) : 0.0f;
    paint.underline = style.underline;
    paint.strikeout = style.strikeout;
    if (style.opaque_box) paint.box = style.background_color.value_or(paint.outline);
    else if (style.background_color) paint.box = *style.background_color;
    if (style.opaque_box) paint.outline_px = 0;  // the box stands where the outline would
    return look;
}

// Shapes `text` (no line breaks) of one run, splitting it where the run's face lacks a character.
void shape_segment(SubtitleFonts::Impl& fonts, std::string_view text, const RunLook& look, std::uint32_t run,
                   std::uint8_t level, std::vector<Glyph>& out) {
    if (text.empty() || look.face == kNoFace) return;
    std::size_t i = 0;
    while (i < text.size()) {
        // One stretch of characters drawn by one face.
        std::size_t j = i;
        std::uint32_t face_id = kNoFace;
        while (j < text.size()) {
            std::size_t next = j;
            const char32_t c = utf8::next_code_point(text, next);
            OpenFace* primary = fonts.face(look.face);
            std::uint32_t wanted = look.face;
            if (primary && !face_has(*primary, c) && c != U' ') {
                const std::uint32_t other = fonts.fallback_face(c);
                if (other != kNoFace) wanted = other;
            }
            if (face_id == kNoFace) face_id = wanted;
            else if (wanted != face_id) break;
            j = next;
        }
        OpenFace* face = fonts.face(face_id);
        if (!face) return;
        FT_Set_Char_Size(face->ft, static_cast<FT_F26Dot6>(std::lround(look.size_x_px * 64)),
                         static_cast<FT_F26Dot6>(std::lround(look.size_px * 64)), 72, 72);
        hb_ft_font_changed(face->hb);
        hb_buffer_t* buffer = hb_buffer_create();
        const std::string_view piece = text.substr(i, j - i);
        hb_buffer_add_utf8(buffer, piece.data(), static_cast<int>(piece.size()), 0, static_cast<int>(piece.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_buffer_set_direction(buffer, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_shape(face->hb, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        // Kept in logical order for line breaking; right-to-left output comes reversed.
        for (unsigned k = 0; k < count; ++k) {
            const unsigned g = (level & 1) ? count - 1 - k : k;
            Glyph glyph;
            glyph.level = level;
            glyph.placed = {.face = face_id, .glyph = info[g].codepoint, .size_px = look.size_px,
                            .size_x_px = look.size_x_px, .x = pos[g].x_offset / 64.0f, .y = -pos[g].y_offset / 64.0f,
                            .run = run};
            glyph.advance = pos[g].x_advance / 64.0f + look.spacing_px;
            const std::size_t cluster = info[g].cluster;
            glyph.space = cluster < piece.size() && piece[cluster] == ' ';
            out.push_back(glyph);
        }
        hb_buffer_destroy(buffer);
        i = j;
    }
}

// Bidi embedding levels per byte of a paragraph.
std::vector<std::uint8_t> bidi_levels(std::string_view text) {
    std::u32string codes;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        codes.push_back(utf8::next_code_point(text, i));
    }
    const std::vector<std::uint8_t> resolved = unicode::bidi_levels(codes);
    std::vector<std::uint8_t> levels(text.size(), 0);
    for (std::size_t c = 0; c < starts.size(); ++c) {
        const std::size_t end = c + 1 < starts.size() ? starts[c + 1] : text.size();
        std::fill(levels.begin() + static_cast<std::ptrdiff_t>(starts[c]), levels.begin() + static_cast<std::ptrdiff_t>(end),
                  resolved[c]);
    }
    return levels;
}

// The glyphs of a line in visual order: from the highest level down to the lowest odd one, every
// stretch at that level or above is reversed.
std::vector<std::size_t> visual_order(const std::vector<Glyph>& glyphs, std::size_t begin, std::size_t end) {
    std::vector<std::size_t> order;
    std::uint8_t highest = 0, lowest_odd = 255;
    for (std::size_t g = begin; g < end; ++g) {
        order.push_back(g);
        highest = std::max(highest, glyphs[g].level);
        if (glyphs[g].level & 1) lowest_odd = std::min(lowest_odd, glyphs[g].level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level)
        for (std::size_t i = 0; i < order.size();) {
            if (glyphs[order[i]].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && glyphs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    return order;
}

float line_width(const std::vector<Glyph>& glyphs, std::size_t begin, std::size_t end, const std::vector<float>& pen) {
    while (end > begin && glyphs[end - 1].space) --end;
    if (end <= begin) return 0;
    return pen[end - 1] + glyphs[end - 1].advance - pen[begin];
}

}  // namespace

std::vector<std::size_t> greedy_line_starts(std::span<const GlyphExtent> glyphs, float width) {
    std::vector<std::size_t> starts{0};
    std::optional<std::size_t> last_space;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const float w = glyphs[i].right - glyphs[starts.back()].left;
        if (w < width) {
            if (glyphs[i].space) last_space = i;
            continue;
        }
        if (!last_space || glyphs[i].space) {
            if (glyphs[i].space) last_space = i;
            continue;
        }
        const std::size_t start = *last_space + 1;
        if (start > starts.back() && start <= i) starts.push_back(start);
        last_space.reset();
    }
    return starts;
}

std::vector<std::size_t> balanced_line_starts(std::span<const GlyphExtent> glyphs, float width) {
    std::vector<std::size_t> starts = greedy_line_starts(glyphs, width);
    const auto measure = [&](std::size_t begin, std::size_t end) {
        while (end > begin && glyphs[end - 1].space) --end;
        return end > begin ? glyphs[end - 1].right - glyphs[begin].left : 0.0f;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t k = 1; k < starts.size(); ++k) {
            const std::size_t begin = starts[k - 1], split = starts[k];
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : glyphs.size();
            // The last word of line k - 1 and the space run before it.
            std::size_t word_end = split;
            while (word_end > begin && glyphs[word_end - 1].space) --word_end;
            std::size_t word_start = word_end;
            while (word_start > begin && !glyphs[word_start - 1].space) --word_start;
            std::size_t before = word_start;
            while (before > begin && glyphs[before - 1].space) --before;
            if (word_start == begin || before == begin) continue;  // the move would empty the line
            const float now = std::abs(measure(begin, split) - measure(split, end));
            const float moved = std::abs(measure(begin, word_start) - measure(word_start, end));
            if (moved < now) {
                starts[k] = word_start;
                changed = true;
            }
        }
    }
    return starts;
}

namespace {

// The cue's runs cut into paragraphs at line feeds, each with the metrics of its tallest run and
// its alignment (the first run's own, else the cue's); every run's look and paint noted.
struct Paragraphs {
    std::vector<Paragraph> list = std::vector<Paragraph>(1);
    std::vector<HorizontalAlign> align;
    std::vector<RunLook> looks;  // per run
};

Paragraphs split_paragraphs(SubtitleFonts::Impl& fonts, const CueText& cue, const ShapeContext& c, ShapedBlock& block) {
    Paragraphs out;
    out.align.assign(1, cue.align_h);
    for (std::uint32_t r = 0; r < cue.runs.size(); ++r) {
        const StyledRun& run = cue.runs[r];
        RunPaint paint;
        const RunLook look = run_look(fonts, run.style, c, paint);
        block.paints.push_back(paint);
        out.looks.push_back(look);
        std::string_view rest = run.text;
        for (;;) {
            const std::size_t newline = rest.find('\n');
            Paragraph& p = out.list.back();
            if (p.glyphs.empty() && p.line_px == 0) {
                p.first_run = r;
                out.align.back() = run.style.text_align.value_or(cue.align_h);
            }
            p.line_px = std::max(p.line_px, look.line_px);
            p.ascent_px = std::max(p.ascent_px, look.ascent_px);
            p.descent_px = std::max(p.descent_px, look.descent_px);
            p.pieces.push_back({r, rest.substr(0, newline)});
            if (newline == std::string_view::npos) break;
            rest.remove_prefix(newline + 1);
            out.list.emplace_back();
            out.align.push_back(cue.align_h);
        }
    }
    return out;
}

// Shapes a paragraph at a time, so that bidi levels see all of it, in segments of one level.
void shape_paragraphs(SubtitleFonts::Impl& fonts, Paragraphs& paragraphs) {
    for (Paragraph& p : paragraphs.list) {
        std::string text;
        for (const Piece& piece : p.pieces) text += piece.text;
        const std::vector<std::uint8_t> levels = bidi_levels(text);
        std::size_t at = 0;
        for (const Piece& piece : p.pieces) {
            for (std::size_t i = 0; i < piece.text.size();) {
                std::size_t j = i;
                while (j < piece.text.size() && levels[at + j] == levels[at + i]) ++j;
                shape_segment(fonts, piece.text.substr(i, j - i), paragraphs.looks[piece.run], piece.run, levels[at + i],
                              p.glyphs);
                i = j;
            }
            at += piece.text.size();
        }
    }
}

// One line of a paragraph: its glyphs [begin, end) in logical order and its width.
struct Line {
    std::size_t paragraph, begin, end;
    float width;
};

// The lines of every paragraph: balanced (Smart), greedy (EndOfLine) or unbroken; a wrapped
// line's leading spaces dropped.
std::vector<Line> wrap_lines(const Paragraphs& paragraphs, WrapMode wrap, float wrap_width) {
    std::vector<Line> lines;
    for (std::size_t p = 0; p < paragraphs.list.size(); ++p) {
        const std::vector<Glyph>& glyphs = paragraphs.list[p].glyphs;
        std::vector<float> pen;
        std::vector<GlyphExtent> extents;
        float x = 0;
        for (const Glyph& g : glyphs) {
            pen.push_back(x);
            extents.push_back({x, x + g.advance, g.space});
            x += g.advance;
        }
        std::vector<std::size_t> starts{0};
        if (!glyphs.empty()) {
            if (wrap == WrapMode::Smart) starts = balanced_line_starts(extents, wrap_width);
            else if (wrap == WrapMode::EndOfLine) starts = greedy_line_starts(extents, wrap_width);
        }
        for (std::size_t l = 0; l < starts.size(); ++l) {
            std::size_t begin = starts[l];
            const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : glyphs.size();
            if (l > 0)
                while (begin < end && glyphs[begin].space) ++begin;
            lines.push_back({p, begin, end, line_width(glyphs, begin, end, pen)});
        }
    }
    return lines;
}

// Boxes and decorations of a placed line: one rectangle per stretch of one run, as it shows.
void add_run_rects(ShapedBlock& block, const Paragraph& p, const std::vector<RunLook>& looks,
                   const std::vector<std::size_t>& order, const std::vector<float>& left, float top, float baseline,
                   const ShapeContext& c) {
    for (std::size_t v = 0; v < order.size();) {
        const std::uint32_t run = p.glyphs[order[v]].placed.run;
        std::size_t w = v;
        while (w < order.size() && p.glyphs[order[w]].placed.run == run) ++w;
        const float x0 = left[v], x1 = left[w - 1] + p.glyphs[order[w - 1]].advance;
        const RunPaint& paint = block.paints[run];
        const RunLook& look = looks[run];
        if (paint.box) {
            const float pad = std::round(c.outline_px > 0 ? c.outline_px : look.size_px * 0.1f);
            block.boxes.push_back({x0 - pad, top, x1 - x0 + 2 * pad, p.line_px, run});
        }
        const float thickness = std::max(1.0f, std::round(look.size_px / 16));
        if (paint.underline) block.decorations.push_back({x0, baseline + look.descent_px * 0.4f, x1 - x0, thickness, run});
        if (paint.strikeout) block.decorations.push_back({x0, baseline - look.ascent_px * 0.3f, x1 - x0, thickness, run});
        v = w;
    }
}

// A line's glyphs in visual order on its baseline, shifted by its alignment, without trailing
// spaces; then its boxes and decorations.
void place_line(ShapedBlock& block, const Paragraphs& paragraphs, const Line& line, float top, const ShapeContext& c) {
    const Paragraph& p = paragraphs.list[line.paragraph];
    const float baseline = top + (p.line_px - (p.ascent_px + p.descent_px)) * 0.5f + p.ascent_px;
    const float shift = (block.width - line.width) * (static_cast<int>(paragraphs.align[line.paragraph]) * 0.5f);
    std::size_t end = line.end;
    while (end > line.begin && p.glyphs[end - 1].space) --end;
    const std::vector<std::size_t> order = visual_order(p.glyphs, line.begin, end);
    float x = shift;
    std::vector<float> left(order.size());
    for (std::size_t v = 0; v < order.size(); ++v) {
        const Glyph& glyph = p.glyphs[order[v]];
        PlacedGlyph placed = glyph.placed;
        left[v] = x;
        placed.x += x;
        placed.y += baseline;
        block.glyphs.push_back(placed);
        x += glyph.advance;
    }
    add_run_rects(block, p, paragraphs.looks, order, left, top, baseline, c);
}

}  // namespace

std::optional<ShapedBlock> shape_cue(SubtitleFonts& fonts_handle, const CueText& cue, const ShapeContext& c) {
    SubtitleFonts::Impl& fonts = fonts_handle.impl();
    const bool all_blank = std::ranges::all_of(cue.runs, [](const StyledRun& run) { return utf8::is_blank(run.text); });
    if (all_blank) return std::nullopt;
    ShapedBlock block;
    Paragraphs paragraphs = split_paragraphs(fonts, cue, c, block);
    shape_paragraphs(fonts, paragraphs);
    const std::vector<Line> lines = wrap_lines(paragraphs, cue.wrap, c.wrap_width);
    for (const Line& line : lines) block.width = std::max(block.width, line.width);
    if (!(block.width > 0)) return std::nullopt;
    float top = 0;
    for (const Line& line : lines) {
        place_line(block, paragraphs, line, top, c);
        top += paragraphs.list[line.paragraph].line_px;
    }
    block.height = top;
    block.line_count = static_cast<std::uint32_t>(lines.size());
    // Outlines and shadows reach outside the block, and so does a box by its padding.
    for (const RunPaint& paint : block.paints)
        block.overhang = std::max(block.overhang, paint.outline_px + 1.4142135f * std::max(paint.shadow_px, 0.0f));
    for (const RunRect& box : block.boxes)
        block.overhang = std::max({block.overhang, -box.x, box.x + box.width - block.width});
    return block;
}

}  // namespace nuvra::subtitle::renderer::text
