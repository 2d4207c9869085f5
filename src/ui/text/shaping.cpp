#include <algorithm>
#include <mutex>

#include <linebreak.h>

#include "core/unicode/unicode.h"
#include "core/utf8.h"
#include "ui/text/internal/engine.h"

namespace nuvra::ui::text {
namespace {

struct Char {
    std::uint32_t offset;  // byte offset in the paragraph
    char32_t code;
};

std::vector<Char> decode(std::string_view text) {
    std::vector<Char> chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto offset = static_cast<std::uint32_t>(i);
        chars.push_back({offset, utf8::next_code_point(text, i)});
    }
    return chars;
}

// Bidi embedding levels per character; all 0 for text without right-to-left characters.
std::vector<std::uint8_t> bidi_levels(const std::vector<Char>& chars) {
    std::u32string codes;
    codes.reserve(chars.size());
    for (const Char& c : chars) codes.push_back(c.code);
    return unicode::bidi_levels(codes);
}

// Characters that belong with the one before them, whatever face has them.
bool joins_previous(hb_unicode_funcs_t* unicode, char32_t c) {
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
    switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
    }
}

// Characters a face need not have: HarfBuzz draws spaces it lacks and hides controls and format
// characters, so they stay in the primary face instead of starting a fallback run.
bool needs_no_glyph(hb_unicode_funcs_t* unicode, char32_t c) {
    switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR: return true;
    default: return false;
    }
}

std::vector<std::uint32_t> faces_of(FontSet::State& state, std::uint32_t primary, const std::vector<Char>& chars) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    const LoadedFace* main = loaded_face(state, primary);
    std::vector<std::uint32_t> faces(chars.size(), primary);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i].code;
        if (!main || main->has_glyph(c)) continue;
        if (i > 0 && joins_previous(unicode, c)) {
            faces[i] = faces[i - 1];
            continue;
        }
        if (needs_no_glyph(unicode, c)) continue;
        const std::uint32_t other = fallback_face(state, c);
        if (other != kNoFace) faces[i] = other;  // else the primary face's missing-glyph box
    }
    return faces;
}

// Scripts per character with Common and Inherited taking the script of the run they are in.
std::vector<hb_script_t> scripts_of(const std::vector<Char>& chars) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> scripts(chars.size(), HB_SCRIPT_COMMON);
    hb_script_t current = HB_SCRIPT_COMMON;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const hb_script_t s = hb_unicode_script(unicode, chars[i].code);
        if (s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN) current = s;
        scripts[i] = current;
    }
    // Leading Common characters take the first real script.
    const auto first = std::find_if(scripts.begin(), scripts.end(), [](hb_script_t s) { return s != HB_SCRIPT_COMMON; });
    if (first != scripts.end()) std::fill(scripts.begin(), first, *first);
    return scripts;
}

void shape_run(FontSet::State& state, std::string_view text, ShapedRun& run, hb_script_t script) {
    LoadedFace* face = loaded_face(state, run.face);
    if (!face) return;
    hb_buffer_t* buffer = state.buffer;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), run.start,
                       static_cast<int>(run.end - run.start));
    hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    hb_buffer_set_language(buffer, hb_language_from_string(state.catalog.locale.c_str(), -1));
    hb_shape(face->font.get(), buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    const float em = 1.0f / face->units_per_em;
    run.glyphs.resize(count);
    for (unsigned i = 0; i < count; ++i)
        run.glyphs[i] = {infos[i].codepoint, infos[i].cluster, static_cast<float>(positions[i].x_advance) * em,
                         static_cast<float>(positions[i].x_offset) * em, static_cast<float>(positions[i].y_offset) * em};
}

ShapedParagraph shape(FontSet::State& state, std::uint32_t primary, std::string_view text) {
    ShapedParagraph paragraph;
    const std::vector<Char> chars = decode(text);
    const std::vector<std::uint8_t> levels = bidi_levels(chars);
    const std::vector<std::uint32_t> faces = faces_of(state, primary, chars);
    const std::vector<hb_script_t> scripts = scripts_of(chars);
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t j = i + 1;
        while (j < chars.size() && levels[j] == levels[i] && faces[j] == faces[i] && scripts[j] == scripts[i]) ++j;
        ShapedRun run{.start = chars[i].offset,
                      .end = j < chars.size() ? chars[j].offset : static_cast<std::uint32_t>(text.size()),
                      .level = levels[i],
                      .face = faces[i]};
        shape_run(state, text, run, scripts[i]);
        paragraph.runs.push_back(std::move(run));
        i = j;
    }
    std::vector<float> advance_at(text.size(), 0.0f);
    paragraph.is_cluster_start.assign(text.size(), false);
    for (const ShapedRun& run : paragraph.runs)
        for (const ShapedGlyph& g : run.glyphs) {
            if (g.cluster >= text.size()) continue;
            advance_at[g.cluster] += g.advance;
            paragraph.is_cluster_start[g.cluster] = true;
        }
    paragraph.advance_prefix.resize(text.size() + 1, 0.0f);
    for (std::size_t i = 0; i < text.size(); ++i)
        paragraph.advance_prefix[i + 1] = paragraph.advance_prefix[i] + advance_at[i];
    return paragraph;
}

}  // namespace

ShapedParagraph& shaped_paragraph(FontSet::State& state, std::uint32_t face, std::string_view paragraph) {
    auto it = state.paragraphs.find(ParagraphLookup{face, paragraph});
    if (it == state.paragraphs.end())
        it = state.paragraphs.emplace(ParagraphKey{face, std::string(paragraph)}, shape(state, face, paragraph)).first;
    it->second.last_used = state.age;
    return it->second;
}

const std::vector<char>& paragraph_breaks(ShapedParagraph& paragraph, std::string_view text) {
    if (paragraph.breaks.size() != text.size()) {
        static std::once_flag initialised;
        std::call_once(initialised, init_linebreak);
        paragraph.breaks.assign(text.size(), LINEBREAK_NOBREAK);
        if (!text.empty())
            set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(text.data()), text.size(), nullptr,
                                paragraph.breaks.data());
    }
    return paragraph.breaks;
}

std::size_t hard_break_length(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (byte == '\n' || byte == '\v' || byte == '\f') return 1;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last == 0xA8 || last == 0xA9) return 3;
    }
    return 0;
}

}  // namespace nuvra::ui::text
