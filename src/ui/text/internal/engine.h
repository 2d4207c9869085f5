// The text engine's insides, shared by the font set (faces, fallback, rasterising), paragraph
// shaping and line layout. Used only by ui/text and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "ui/text/text.h"

namespace nuvra::ui::text {

struct HbFontDeleter {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// One catalogued face, opened on first use. Metrics are in ems (font units / units per em).
struct LoadedFace {
    std::unique_ptr<hb_font_t, HbFontDeleter> font;
    float units_per_em = 1000;
    float ascent_em = 0.8f, descent_em = 0.2f;  // descent positive, below the baseline
    std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter> outline;  // opened when first rasterised
    float outline_size_px = 0;

    bool has_glyph(char32_t c) const {
        hb_codepoint_t glyph = 0;
        return hb_font_get_nominal_glyph(font.get(), c, &glyph);
    }
};

// A glyph of a shaped run; lengths in ems, the cluster a byte offset into the paragraph.
struct ShapedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;
    float advance = 0, x_offset = 0, y_offset = 0;
};

// A run of one face, one bidi level and one script; its glyphs in visual order.
struct ShapedRun {
    std::uint32_t start = 0, end = 0;  // bytes of the paragraph
    std::uint8_t level = 0;            // odd: right to left
    std::uint32_t face = 0;
    std::vector<ShapedGlyph> glyphs;
};

// One paragraph (text without line breaks) shaped once and laid out at any size.
struct ShapedParagraph {
    std::vector<ShapedRun> runs;                  // logical order
    std::vector<float> advance_prefix;            // ems of the clusters starting before each byte
    std::vector<bool> is_cluster_start;           // per byte
    std::vector<char> breaks;                     // libunibreak's per-byte break classes, made on demand
    std::uint64_t last_used = 0;                  // cache age when last laid out
};

struct ParagraphKey {
    std::uint32_t face;
    std::string text;
};
struct ParagraphLookup {
    std::uint32_t face;
    std::string_view text;
};
struct ParagraphHash {
    using is_transparent = void;
    std::size_t operator()(const ParagraphLookup& k) const {
        return std::hash<std::string_view>{}(k.text) ^ (static_cast<std::size_t>(k.face) * 0x9E3779B97F4A7C15ull);
    }
    std::size_t operator()(const ParagraphKey& k) const { return (*this)(ParagraphLookup{k.face, k.text}); }
};
struct ParagraphEqual {
    using is_transparent = void;
    static ParagraphLookup view(const ParagraphKey& k) { return {k.face, k.text}; }
    static ParagraphLookup view(const ParagraphLookup& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        const ParagraphLookup x = view(a), y = view(b);
        return x.face == y.face && x.text == y.text;
    }
};

inline constexpr std::uint32_t kNoFace = 0xFFFFFFFFu;

struct FontSet::State {
    fonts::FontCatalog catalog;
    FT_Library freetype = nullptr;
    hb_buffer_t* buffer = nullptr;                      // reused for every run
    std::vector<std::unique_ptr<LoadedFace>> faces;     // by catalog index; null until opened
    std::vector<bool> failed;                           // faces that could not be opened
    std::array<std::optional<std::uint32_t>, kFontSizeCount> primary;  // resolved per size index
    std::vector<std::uint32_t> fallback_order;          // catalog indexes, searched in order
    std::unordered_map<char32_t, std::uint32_t> fallback;  // kNoFace: no face has it
    std::unordered_map<ParagraphKey, ShapedParagraph, ParagraphHash, ParagraphEqual> paragraphs;
    std::uint64_t age = 0;

    ~State();
};

// The face the size index asks for (family by name, nearest weight); kNoFace without faces.
std::uint32_t primary_face(FontSet::State& state, std::uint8_t size_index);
// The opened face, or null when it cannot be opened.
LoadedFace* loaded_face(FontSet::State& state, std::uint32_t face);
// The face that draws `c` when `primary` lacks it: the first of the fallback order that has it.
std::uint32_t fallback_face(FontSet::State& state, char32_t c);

// The paragraph shaped with `face` as its primary face, from the cache or shaped now.
ShapedParagraph& shaped_paragraph(FontSet::State& state, std::uint32_t face, std::string_view paragraph);
// Break classes of the paragraph, computed on first use.
const std::vector<char>& paragraph_breaks(ShapedParagraph& paragraph, std::string_view text);

// Line breaks the text itself makes: LF, CR, CR LF, VT, FF, NEL, LS and PS.
// Returns the length of the break starting at text[i], 0 when none starts there.
std::size_t hard_break_length(std::string_view text, std::size_t i);

}  // namespace nuvra::ui::text
