// The font system's insides: opened faces (FreeType and HarfBuzz), family resolution,
// per-character fallback and the glyph bitmap cache. Used by the text side only.
#pragma once

#include <map>
#include <tuple>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "subtitle/renderer/text/text.h"

namespace nuvra::subtitle::renderer::text {

inline constexpr std::uint32_t kNoFace = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCatalogFaceBase = 0x10000;  // face ids from here on are catalog indexes

struct OpenFace {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // an attachment's memory
    std::string family;
    std::uint16_t weight = 400;
    bool italic = false;
    ~OpenFace();
};

// 8-bit coverage with its top-left corner relative to the pen position, y down.
struct Coverage {
    std::int32_t left = 0, top = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
};
struct GlyphImages {
    Coverage fill, outline;
};

struct SubtitleFonts::Impl {
    fonts::FontCatalog catalog;
    FT_Library library = nullptr;
    FontAttachmentList attachments;
    std::vector<std::unique_ptr<OpenFace>> attached;
    std::unordered_map<std::uint32_t, std::unique_ptr<OpenFace>> catalog_faces;  // by catalog index
    std::vector<bool> catalog_failed;
    std::map<std::tuple<std::string, bool, bool>, std::uint32_t> resolved;
    std::unordered_map<char32_t, std::uint32_t> fallback;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t>, GlyphImages> glyphs;
    std::uint64_t generation = 0;

    ~Impl();
    OpenFace* face(std::uint32_t id);
    // The face of the first family of the list that resolves, else "Arial"'s stand-in, else the
    // sans-serif family, else the first face; kNoFace without faces.
    std::uint32_t resolve(const FontFamilyList& families, bool bold, bool italic);
    std::uint32_t face_of_family(std::string_view family, bool bold, bool italic);
    // A face that has `c`, searched over attachments then the catalog; kNoFace when none has it.
    std::uint32_t fallback_face(char32_t c);
    const GlyphImages& glyph_images(std::uint32_t face, std::uint32_t glyph, float size_x_px, float size_px,
                                    float outline_px);
    void clear_caches();
};

bool face_has(OpenFace& face, char32_t c);

}  // namespace nuvra::subtitle::renderer::text
