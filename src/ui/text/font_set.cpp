#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>

#include "core/ascii.h"
#include "logging/logging.h"
#include "ui/text/internal/engine.h"

namespace nuvra::ui::text {
namespace {

constexpr const char* kLogTarget = "nuvra::ui::text";

// Families the UI asks for by name that Linux desktops rarely have, with the faces to use in
// their place, best first; the desktop's sans face follows them.
struct FamilyAlias {
    std::string_view asked;
    std::array<std::string_view, 3> instead;
};
constexpr FamilyAlias kAliases[] = {
    {"Segoe UI", {"Noto Sans", "", ""}},
    {"Arial", {"Liberation Sans", "Arimo", "Noto Sans"}},
};

bool has_family(const fonts::FontFace& face, std::string_view family) {
    return std::any_of(face.families.begin(), face.families.end(),
                       [&](const std::string& name) { return ascii::iequals(name, family); });
}

// CSS font matching for weights: from 400 to 500 the weights up to 500 first, then lighter, then
// heavier; below 400 lighter first; above 500 heavier first.
int weight_rank(std::uint16_t wanted, std::uint16_t weight) {
    const int w = wanted, d = weight;
    if (w >= 400 && w <= 500) {
        if (d >= w && d <= 500) return d - w;
        if (d < w) return 1000 + (w - d);
        return 2000 + (d - w);
    }
    if (w < 400) return d <= w ? w - d : 1000 + (d - w);
    return d >= w ? d - w : 1000 + (w - d);
}

// The face of `family` (any family when empty) nearest to upright, normal width and `weight`.
std::optional<std::uint32_t> best_of_family(const fonts::FontCatalog& catalog, std::string_view family,
                                            std::uint16_t weight) {
    std::optional<std::uint32_t> best;
    std::tuple<int, int, int> best_key{};
    for (std::uint32_t i = 0; i < catalog.faces.size(); ++i) {
        const fonts::FontFace& face = catalog.faces[i];
        if (!family.empty() && !has_family(face, family)) continue;  // empty: any family
        const std::tuple<int, int, int> key{face.slant == fonts::FontSlant::Normal ? 0 : 1,
                                            std::abs(static_cast<int>(face.stretch) - 5),
                                            weight_rank(weight, face.weight)};
        if (!best || key < best_key) {
            best = i;
            best_key = key;
        }
    }
    return best;
}

std::uint32_t resolve_family(const fonts::FontCatalog& catalog, std::string_view family, std::uint16_t weight) {
    if (auto face = best_of_family(catalog, family, weight)) return *face;
    for (const FamilyAlias& alias : kAliases) {
        if (!ascii::iequals(alias.asked, family)) continue;
        for (std::string_view instead : alias.instead) {
            if (instead.empty()) continue;
            if (auto face = best_of_family(catalog, instead, weight)) return *face;
        }
    }
    if (!catalog.generic.sans_serif.empty())
        if (auto face = best_of_family(catalog, catalog.generic.sans_serif, weight)) return *face;
    return best_of_family(catalog, "", weight).value_or(kNoFace);
}

// Upright faces of the desktop's sans family first, then upright faces, each nearest to regular.
std::vector<std::uint32_t> make_fallback_order(const fonts::FontCatalog& catalog) {
    std::vector<std::uint32_t> order(catalog.faces.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto key = [&](std::uint32_t i) {
        const fonts::FontFace& f = catalog.faces[i];
        return std::tuple{has_family(f, catalog.generic.sans_serif) ? 0 : 1, f.slant == fonts::FontSlant::Normal ? 0 : 1,
                          std::abs(static_cast<int>(f.weight) - 400), std::abs(static_cast<int>(f.stretch) - 5)};
    };
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    return order;
}

std::unique_ptr<LoadedFace> open_face(const fonts::FontFace& entry) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(entry.file.c_str());
    if (!blob) return nullptr;
    hb_face_t* face = hb_face_create(blob, entry.index & 0xFFFFu);
    hb_blob_destroy(blob);
    const unsigned upem = hb_face_get_upem(face);
    if (hb_face_get_glyph_count(face) == 0 || upem == 0) {
        hb_face_destroy(face);
        return nullptr;
    }
    auto loaded = std::make_unique<LoadedFace>();
    loaded->font.reset(hb_font_create(face));
    hb_face_destroy(face);
    if (const unsigned instance = entry.index >> 16; instance > 0)
        hb_font_set_var_named_instance(loaded->font.get(), instance - 1);
    loaded->units_per_em = static_cast<float>(upem);
    hb_font_extents_t extents{};
    if (hb_font_get_h_extents(loaded->font.get(), &extents)) {
        loaded->ascent_em = static_cast<float>(extents.ascender) / loaded->units_per_em;
        loaded->descent_em = static_cast<float>(-extents.descender) / loaded->units_per_em;
    }
    return loaded;
}

bool open_outline(FT_Library library, const fonts::FontFace& entry, LoadedFace& face) {
    // FreeType takes the named instance in the index's high 16 bits, as the catalog keeps it.
    FT_Face outline = nullptr;
    if (FT_New_Face(library, entry.file.c_str(), static_cast<FT_Long>(entry.index), &outline) != 0) return false;
    face.outline.reset(outline);
    return true;
}

}  // namespace

FontSet::State::~State() {
    faces.clear();
    if (buffer) hb_buffer_destroy(buffer);
    if (freetype) FT_Done_FreeType(freetype);
}

FontSet::FontSet(fonts::FontCatalog catalog) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.catalog = std::move(catalog);
    s.faces.resize(s.catalog.faces.size());
    s.failed.assign(s.catalog.faces.size(), false);
    s.fallback_order = make_fallback_order(s.catalog);
    s.buffer = hb_buffer_create();
    if (FT_Init_FreeType(&s.freetype) != 0) s.freetype = nullptr;
}

FontSet::~FontSet() = default;

std::uint32_t primary_face(FontSet::State& state, std::uint8_t size_index) {
    const std::size_t index = std::min<std::size_t>(size_index, kFontSizeCount - 1);
    if (!state.primary[index]) {
        const FontSizeRow& row = font_size_row(static_cast<std::uint8_t>(index));
        std::uint32_t face = resolve_family(state.catalog, row.family, row.weight);
        // A face that cannot be opened gives way to the first one of the fallback order that can.
        if (face != kNoFace && !loaded_face(state, face)) {
            face = kNoFace;
            for (const std::uint32_t other : state.fallback_order)
                if (loaded_face(state, other)) {
                    face = other;
                    break;
                }
        }
        state.primary[index] = face;
    }
    return *state.primary[index];
}

LoadedFace* loaded_face(FontSet::State& state, std::uint32_t face) {
    if (face >= state.faces.size() || state.failed[face]) return nullptr;
    if (!state.faces[face]) {
        state.faces[face] = open_face(state.catalog.faces[face]);
        if (!state.faces[face]) {
            state.failed[face] = true;
            NUVRA_LOG_DEBUG(kLogTarget, "font face could not be opened: {}", state.catalog.faces[face].file.string());
            return nullptr;
        }
    }
    return state.faces[face].get();
}

std::uint32_t fallback_face(FontSet::State& state, char32_t c) {
    if (const auto it = state.fallback.find(c); it != state.fallback.end()) return it->second;
    std::uint32_t found = kNoFace;
    for (const std::uint32_t face : state.fallback_order) {
        const LoadedFace* loaded = loaded_face(state, face);
        if (loaded && loaded->has_glyph(c)) {
            found = face;
            break;
        }
    }
    state.fallback.emplace(c, found);
    return found;
}

std::optional<FaceInfo> FontSet::face_info(std::uint32_t face) const {
    if (face >= state_->catalog.faces.size()) return std::nullopt;
    const fonts::FontFace& entry = state_->catalog.faces[face];
    return FaceInfo{entry.families.empty() ? std::string("?") : entry.families.front(), entry.weight, entry.file};
}

void FontSet::trim_shaping_cache(std::uint32_t keep_age) {
    State& s = *state_;
    std::erase_if(s.paragraphs, [&](const auto& entry) { return s.age - entry.second.last_used > keep_age; });
    ++s.age;
}

std::size_t FontSet::shaping_cache_size() const { return state_->paragraphs.size(); }

std::optional<GlyphBitmap> FontSet::rasterize(std::uint32_t face, std::uint32_t glyph, float size_px) {
    State& s = *state_;
    LoadedFace* loaded = loaded_face(s, face);
    if (!loaded || !s.freetype || !(size_px > 0)) return std::nullopt;
    if (!loaded->outline && !open_outline(s.freetype, s.catalog.faces[face], *loaded)) return std::nullopt;
    FT_Face outline = loaded->outline.get();
    if (loaded->outline_size_px != size_px) {
        if (FT_Set_Char_Size(outline, 0, static_cast<FT_F26Dot6>(std::lround(size_px * 64)), 72, 72) != 0)
            return std::nullopt;
        loaded->outline_size_px = size_px;
    }
    if (FT_Load_Glyph(outline, glyph, FT_LOAD_NO_HINTING) != 0) return std::nullopt;
    if (FT_Render_Glyph(outline->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_Bitmap& bitmap = outline->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return std::nullopt;
    GlyphBitmap out{.width = bitmap.width,
                    .height = bitmap.rows,
                    .left = outline->glyph->bitmap_left,
                    .top = outline->glyph->bitmap_top};
    out.coverage.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row)
        std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch, bitmap.width,
                    out.coverage.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.width);
    return out;
}

std::shared_ptr<FontSet> text_system_new() { return text_system_new(fonts::font_catalog_snapshot()); }

std::shared_ptr<FontSet> text_system_new(fonts::FontCatalog catalog) {
    auto set = std::make_shared<FontSet>(std::move(catalog));
    std::string faces;
    for (std::uint8_t index = 0; index < kFontSizeCount; ++index) {
        const LaidOutText sample = text_layout(*set, index, 1.0f, "Ag");
        if (!faces.empty()) faces += ", ";
        const auto info = sample.layout.glyphs.empty() ? std::nullopt : set->face_info(sample.layout.glyphs[0].face);
        faces += info ? fmt::format("{}={}/{}", index, info->family, info->weight) : fmt::format("{}=unresolved", index);
    }
    NUVRA_LOG_INFO(kLogTarget, "ui font faces: {}", faces);
    return set;
}

}  // namespace nuvra::ui::text
