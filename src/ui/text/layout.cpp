#include <algorithm>
#include <cmath>

#include <linebreak.h>

#include "core/utf8.h"
#include "ui/text/internal/engine.h"

namespace nuvra::ui::text {
namespace {

struct Range {
    std::uint32_t start = 0, end = 0;
};

// Where the white space that ends [start, end) begins.
std::uint32_t trimmed_end(std::string_view text, std::uint32_t start, std::uint32_t end) {
    while (end > start) {
        std::uint32_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        std::size_t i = begin;
        if (!utf8::is_white_space(utf8::next_code_point(text, i))) break;
        end = begin;
    }
    return end;
}

class LineBreaker {
public:
    LineBreaker(ShapedParagraph& paragraph, std::string_view text, float width_em)
        : paragraph_(paragraph), text_(text), width_(width_em) {}

    // Greedy filling: each line takes as many break opportunities as fit, white space at its end
    // hanging; a word wider than a whole line is split between clusters.
    std::vector<Range> lines() {
        const std::vector<char>& breaks = paragraph_breaks(paragraph_, text_);
        std::vector<Range> out;
        const auto end = static_cast<std::uint32_t>(text_.size());
        std::uint32_t start = 0;
        std::optional<std::uint32_t> fitting;  // the last break opportunity that fits the line
        for (std::uint32_t i = 0; i < end; ++i) {
            if (breaks[i] != LINEBREAK_ALLOWBREAK && breaks[i] != LINEBREAK_MUSTBREAK && i + 1 != end) continue;
            const std::uint32_t p = i + 1;
            if (fits(start, p)) {
                fitting = p;
                continue;
            }
            if (fitting) {
                out.push_back({start, *fitting});
                start = *fitting;
                if (fits(start, p)) {
                    fitting = p;
                    continue;
                }
            }
            start = split_word(start, p, out);
            fitting = p;  // the rest of the word fits, or is one cluster that must go somewhere
        }
        if (fitting || out.empty()) out.push_back({start, end});
        return out;
    }

private:
    float width(std::uint32_t a, std::uint32_t b) const {
        return paragraph_.advance_prefix[trimmed_end(text_, a, b)] - paragraph_.advance_prefix[a];
    }
    bool fits(std::uint32_t a, std::uint32_t b) const { return width(a, b) <= width_; }

    // Puts full-width pieces of [start, p) on lines of their own; returns where the rest begins.
    // The word's trailing white space hangs, so it never makes a piece of its own.
    std::uint32_t split_word(std::uint32_t start, std::uint32_t p, std::vector<Range>& out) const {
        const std::uint32_t ink_end = trimmed_end(text_, start, p);
        std::uint32_t piece = start, previous = start;
        for (std::uint32_t q = start + 1; q <= ink_end; ++q) {
            if (q < ink_end && !paragraph_.is_cluster_start[q]) continue;
            if (!fits(piece, q) && previous > piece) {
                out.push_back({piece, previous});
                piece = previous;
            }
            previous = q;
        }
        return piece;
    }

    ShapedParagraph& paragraph_;
    std::string_view text_;
    float width_;
};

// Runs of the line in visual order: levels reversed from the highest down to the lowest odd one.
std::vector<const ShapedRun*> visual_runs(const ShapedParagraph& paragraph, Range line) {
    std::vector<const ShapedRun*> runs;
    for (const ShapedRun& run : paragraph.runs)
        if (run.end > line.start && run.start < line.end) runs.push_back(&run);
    std::uint8_t highest = 0, lowest_odd = 255;
    for (const ShapedRun* run : runs) {
        highest = std::max(highest, run->level);
        if (run->level % 2) lowest_odd = std::min(lowest_odd, run->level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i]->level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < runs.size() && runs[j]->level >= level) ++j;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return runs;
}

struct LineMetrics {
    float size = 0, line_height = 0, ascent = 0, descent = 0;
    std::uint32_t paragraph_start = 0, paragraph_end = 0;
};

void emit_line(TextLayout& layout, const ShapedParagraph& paragraph, std::string_view text, Range line,
               bool hangs_white_space, const LineMetrics& m) {
    TextLine out;
    out.first_glyph = static_cast<std::uint32_t>(layout.glyphs.size());
    out.top = static_cast<float>(layout.lines.size()) * m.line_height;
    out.baseline = out.top + (m.line_height - (m.ascent + m.descent)) / 2 + m.ascent;
    float pen = 0;
    const auto place_run = [&](const ShapedRun& run) {
        for (const ShapedGlyph& g : run.glyphs) {
            if (g.cluster < line.start || g.cluster >= line.end) continue;
            layout.glyphs.push_back({.face = run.face,
                                     .glyph = g.glyph,
                                     .x = pen + g.x_offset * m.size,
                                     .y = out.baseline - g.y_offset * m.size,
                                     .advance = g.advance * m.size,
                                     .cluster = m.paragraph_start + g.cluster});
            pen += g.advance * m.size;
        }
    };
    if (paragraph.runs.size() == 1) {
        place_run(paragraph.runs[0]);  // the common case: one run, nothing to reorder
    } else {
        for (const ShapedRun* run : visual_runs(paragraph, line)) place_run(*run);
    }
    const std::uint32_t measured_end = hangs_white_space ? trimmed_end(text, line.start, line.end) : line.end;
    out.width = (paragraph.advance_prefix[measured_end] - paragraph.advance_prefix[line.start]) * m.size;
    out.glyph_count = static_cast<std::uint32_t>(layout.glyphs.size()) - out.first_glyph;
    out.text_start = m.paragraph_start + line.start;
    out.text_end = m.paragraph_start + line.end;
    out.paragraph_start = m.paragraph_start;
    out.paragraph_end = m.paragraph_end;
    layout.lines.push_back(out);
}

// The end of the paragraph that starts at `start` and the length of the break that ends it.
std::pair<std::size_t, std::size_t> paragraph_end(std::string_view text, std::size_t start) {
    for (std::size_t i = start; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte > '\r' && byte != 0xC2 && byte != 0xE2) continue;  // no break starts here
        if (const std::size_t length = hard_break_length(text, i)) return {i, length};
    }
    return {text.size(), 0};
}

// Lays `text` out into `layout`, whose storage is reused.
void lay_out(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text,
             std::optional<float> wrap_width, TextLayout& layout) {
    FontSet::State& state = fonts.state();
    const FontSizeRow& row = font_size_row(size_index);
    layout.font_size_px = row.size_px * scale;
    layout.line_height_px = row.line_height_px * scale;
    layout.lines.clear();
    layout.glyphs.clear();
    LineMetrics metrics{.size = layout.font_size_px, .line_height = layout.line_height_px};
    const std::uint32_t face = primary_face(state, size_index);
    if (const LoadedFace* primary = loaded_face(state, face)) {
        metrics.ascent = primary->ascent_em * metrics.size;
        metrics.descent = primary->descent_em * metrics.size;
    }
    const float width_em = wrap_width && metrics.size > 0 ? *wrap_width / metrics.size : 0;

    std::size_t start = 0;
    while (true) {
        const auto [end, break_length] = paragraph_end(text, start);
        const std::string_view part = text.substr(start, end - start);
        metrics.paragraph_start = static_cast<std::uint32_t>(start);
        metrics.paragraph_end = static_cast<std::uint32_t>(end);
        if (face == kNoFace) {
            ShapedParagraph empty{.advance_prefix = std::vector<float>(part.size() + 1, 0.0f)};
            emit_line(layout, empty, part, {0, static_cast<std::uint32_t>(part.size())}, false, metrics);
        } else {
            ShapedParagraph& paragraph = shaped_paragraph(state, face, part);
            if (wrap_width) {
                for (const Range& line : LineBreaker(paragraph, part, width_em).lines())
                    emit_line(layout, paragraph, part, line, true, metrics);
            } else {
                emit_line(layout, paragraph, part, {0, static_cast<std::uint32_t>(part.size())}, false, metrics);
            }
        }
        if (end >= text.size()) break;
        start = end + break_length;
    }
}

}  // namespace

float text_layout_into(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text,
                       TextLayout& layout) {
    lay_out(fonts, size_index, scale, text, std::nullopt, layout);
    float widest = 0;
    for (const TextLine& line : layout.lines)
        if (!std::isnan(line.width)) widest = std::max(widest, line.width);
    return widest;
}

float text_layout_wrapped_into(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text,
                               float width, TextLayout& layout) {
    const float limit = width >= 1 ? width : 1;  // also for NaN
    lay_out(fonts, size_index, scale, text, limit, layout);
    const std::size_t lines = std::max<std::size_t>(layout.lines.size(), 1);
    return font_size_row(size_index).line_height_px * scale * static_cast<float>(lines);
}

LaidOutText text_layout(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text) {
    LaidOutText out;
    out.extent = text_layout_into(fonts, size_index, scale, text, out.layout);
    return out;
}

LaidOutText text_layout_wrapped(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text,
                                float width) {
    LaidOutText out;
    out.extent = text_layout_wrapped_into(fonts, size_index, scale, text, width, out.layout);
    return out;
}

float text_measure(FontSet& fonts, std::uint8_t size_index, float scale, std::string_view text) {
    FontSet::State& state = fonts.state();
    const std::uint32_t face = primary_face(state, size_index);
    if (face == kNoFace) return 0;
    const float size = font_size_row(size_index).size_px * scale;
    float widest = 0;
    for (std::size_t start = 0;;) {
        const auto [end, break_length] = paragraph_end(text, start);
        const float width = shaped_paragraph(state, face, text.substr(start, end - start)).advance_prefix.back() * size;
        if (!std::isnan(width)) widest = std::max(widest, width);
        if (end >= text.size()) break;
        start = end + break_length;
    }
    return widest;
}

}  // namespace nuvra::ui::text
