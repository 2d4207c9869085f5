// The subtitle font system: the catalog's faces and a track's attached fonts, opened on first use.
#include <algorithm>
#include <cmath>

#include <hb-ft.h>
#include FT_GLYPH_H
#include FT_STROKER_H

#include "core/ascii.h"
#include "logging/logging.h"
#include "subtitle/renderer/text/internal.h"

namespace nuvra::subtitle::renderer::text {
namespace {

constexpr const char* kLog = "nuvra::subtitle::renderer";

std::unique_ptr<OpenFace> wrap_face(FT_Face ft) {
    auto face = std::make_unique<OpenFace>();
    face->ft = ft;
    face->hb = hb_ft_font_create_referenced(ft);
    face->family = ft->family_name ? ft->family_name : "";
    face->italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    face->weight = (ft->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    return face;
}

Coverage coverage_of(FT_Glyph glyph, bool stroke, float outline_px, FT_Library library) {
    Coverage out;
    FT_Glyph copy = nullptr;
    if (FT_Glyph_Copy(glyph, &copy) != 0) return out;
    if (stroke) {
        FT_Stroker stroker = nullptr;
        if (FT_Stroker_New(library, &stroker) != 0) {
            FT_Done_Glyph(copy);
            return out;
        }
        FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(outline_px * 64)), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
        FT_Glyph_Stroke(&copy, stroker, 1);
        FT_Stroker_Done(stroker);
    }
    if (FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
        const auto* bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(copy);
        const FT_Bitmap& bitmap = bitmap_glyph->bitmap;
        out.left = bitmap_glyph->left;
        out.top = -bitmap_glyph->top;
        out.width = bitmap.width;
        out.height = bitmap.rows;
        out.alpha.resize(std::size_t{out.width} * out.height);
        for (std::uint32_t y = 0; y < out.height; ++y)
            std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, out.width, out.alpha.data() + y * out.width);
    }
    FT_Done_Glyph(copy);
    return out;
}

}  // namespace

OpenFace::~OpenFace() {
    if (hb) hb_font_destroy(hb);  // releases its reference of the FreeType face
    if (ft) FT_Done_Face(ft);
}

bool face_has(OpenFace& face, char32_t c) { return FT_Get_Char_Index(face.ft, c) != 0; }

SubtitleFonts::Impl::~Impl() {
    attached.clear();
    catalog_faces.clear();
    if (library) FT_Done_FreeType(library);
}

void SubtitleFonts::Impl::clear_caches() {
    resolved.clear();
    fallback.clear();
    glyphs.clear();
}

OpenFace* SubtitleFonts::Impl::face(std::uint32_t id) {
    if (id < kCatalogFaceBase) return id < attached.size() ? attached[id].get() : nullptr;
    const std::uint32_t index = id - kCatalogFaceBase;
    if (index >= catalog.faces.size() || catalog_failed[index] || !library) return nullptr;
    if (auto it = catalog_faces.find(index); it != catalog_faces.end()) return it->second.get();
    const fonts::FontFace& entry = catalog.faces[index];
    FT_Face ft = nullptr;
    if (FT_New_Face(library, entry.file.c_str(), static_cast<FT_Long>(entry.index), &ft) != 0) {
        catalog_failed[index] = true;
        NUVRA_LOG_WARN(kLog, "subtitle font {} could not be opened", entry.file.string());
        return nullptr;
    }
    auto opened = wrap_face(ft);
    opened->family = entry.families.empty() ? opened->family : entry.families.front();
    opened->weight = entry.weight;
    opened->italic = entry.slant != fonts::FontSlant::Normal;
    return catalog_faces.emplace(index, std::move(opened)).first->second.get();
}

std::uint32_t SubtitleFonts::Impl::face_of_family(std::string_view family, bool bold, bool italic) {
    const int target = bold ? 700 : 400;
    std::uint32_t best = kNoFace;
    int best_cost = 0;
    const auto consider = [&](std::uint32_t id, std::uint16_t weight, bool face_italic) {
        const int cost = std::abs(int{weight} - target) + (face_italic != italic ? 1000 : 0);
        if (best == kNoFace || cost < best_cost) {
            best = id;
            best_cost = cost;
        }
    };
    for (std::uint32_t i = 0; i < attached.size(); ++i)
        if (ascii::iequals(attached[i]->family, family)) consider(i, attached[i]->weight, attached[i]->italic);
    if (best != kNoFace) return best;
    for (std::uint32_t i = 0; i < catalog.faces.size(); ++i) {
        const fonts::FontFace& entry = catalog.faces[i];
        if (std::ranges::any_of(entry.families, [&](const std::string& name) { return ascii::iequals(name, family); }))
            consider(kCatalogFaceBase + i, entry.weight, entry.slant != fonts::FontSlant::Normal);
    }
    return best;
}

std::uint32_t SubtitleFonts::Impl::resolve(const FontFamilyList& families, bool bold, bool italic) {
    std::string key;
    if (families)
        for (const FontFamily& f : *families) key += std::to_string(static_cast<int>(f.kind)) + f.name + '\n';
    const auto cache_key = std::make_tuple(key, bold, italic);
    if (auto it = resolved.find(cache_key); it != resolved.end()) return it->second;
    std::vector<std::string> names;
    if (families)
        for (const FontFamily& f : *families) {
            switch (f.kind) {
                case FontFamily::Kind::Named: names.push_back(f.name); break;
                case FontFamily::Kind::Serif: names.push_back(catalog.generic.serif); break;
                case FontFamily::Kind::SansSerif: names.push_back(catalog.generic.sans_serif); break;
                case FontFamily::Kind::Monospace: names.push_back(catalog.generic.monospace); break;
            }
        }
    names.push_back("Arial");
    names.push_back("Liberation Sans");
    names.push_back(catalog.generic.sans_serif);
    std::uint32_t id = kNoFace;
    for (const std::string& name : names)
        if (!name.empty() && (id = face_of_family(name, bold, italic)) != kNoFace && face(id)) break;
        else id = kNoFace;
    if (id == kNoFace && !attached.empty()) id = 0;
    if (id == kNoFace && !catalog.faces.empty()) id = kCatalogFaceBase;
    resolved.emplace(cache_key, id);
    return id;
}

std::uint32_t SubtitleFonts::Impl::fallback_face(char32_t c) {
    if (auto it = fallback.find(c); it != fallback.end()) return it->second;
    std::uint32_t found = kNoFace;
    for (std::uint32_t i = 0; i < attached.size() && found == kNoFace; ++i)
        if (face_has(*attached[i], c)) found = i;
    for (std::uint32_t i = 0; i < catalog.faces.size() && found == kNoFace; ++i)
        if (OpenFace* f = face(kCatalogFaceBase + i); f && face_has(*f, c)) found = kCatalogFaceBase + i;
    fallback.emplace(c, found);
    return found;
}

const GlyphImages& SubtitleFonts::Impl::glyph_images(std::uint32_t face_id, std::uint32_t glyph, float size_x_px,
                                                     float size_px, float outline_px) {
    const auto key = std::make_tuple(face_id, glyph, static_cast<std::int32_t>(std::lround(size_x_px * 64)),
                                     static_cast<std::int32_t>(std::lround(size_px * 64)),
                                     static_cast<std::int32_t>(std::lround(outline_px * 64)));
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
    GlyphImages images;
    if (OpenFace* f = face(face_id)) {
        FT_Set_Char_Size(f->ft, static_cast<FT_F26Dot6>(std::lround(std::max(size_x_px, 1.0f) * 64)),
                         static_cast<FT_F26Dot6>(std::lround(size_px * 64)), 72, 72);
        FT_Glyph loaded = nullptr;
        if (FT_Load_Glyph(f->ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            FT_Get_Glyph(f->ft->glyph, &loaded) == 0) {
            images.fill = coverage_of(loaded, false, 0, library);
            if (outline_px > 0) images.outline = coverage_of(loaded, true, outline_px, library);
            FT_Done_Glyph(loaded);
        }
    }
    return glyphs.emplace(key, std::move(images)).first->second;
}

SubtitleFonts::SubtitleFonts(fonts::FontCatalog catalog) : impl_(std::make_unique<Impl>()) {
    impl_->catalog = std::move(catalog);
    impl_->catalog_failed.assign(impl_->catalog.faces.size(), false);
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        NUVRA_LOG_WARN(kLog, "subtitle fonts: FreeType could not be started; subtitles show no text");
    }
}

SubtitleFonts::~SubtitleFonts() = default;

void SubtitleFonts::set_attachments(const FontAttachmentList& list) {
    Impl& s = *impl_;
    if (list == s.attachments) return;
    s.attachments = list;
    s.attached.clear();
    if (list && s.library)
        for (const auto& [name, bytes] : *list) {
            if (!bytes || bytes->empty()) continue;
            FT_Long faces = 1;
            for (FT_Long index = 0; index < faces; ++index) {
                FT_Face ft = nullptr;
                if (FT_New_Memory_Face(s.library, bytes->data(), static_cast<FT_Long>(bytes->size()), index, &ft) != 0) {
                    NUVRA_LOG_WARN(kLog, "subtitle font attachment '{}' is no font FreeType reads", name);
                    break;
                }
                faces = ft->num_faces;
                auto face = wrap_face(ft);
                face->bytes = bytes;
                s.attached.push_back(std::move(face));
            }
        }
    s.clear_caches();
    ++s.generation;
}

std::uint64_t SubtitleFonts::generation() const { return impl_->generation; }

std::string SubtitleFonts::resolved_family(const FontFamilyList& families, bool bold, bool italic) {
    const std::uint32_t id = impl_->resolve(families, bold, italic);
    OpenFace* face = id == kNoFace ? nullptr : impl_->face(id);
    return face ? face->family : "?";
}

}  // namespace nuvra::subtitle::renderer::text
