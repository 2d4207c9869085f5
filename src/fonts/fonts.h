// src/fonts/fonts.h: the process-wide catalog of the system's font faces, as fontconfig knows
// them, scanned once on first use; text systems are built from copies of it so that none
// scans again or shares mutable font data. Depends on fontconfig. Any thread may call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::fonts {

enum class FontSlant : std::uint8_t { Normal, Italic, Oblique };

// One face of a font file.
struct FontFace {
    std::filesystem::path file;
    std::uint32_t index = 0;             // face in a collection (named instances in the high 16 bits)
    std::vector<std::string> families;   // first is the preferred name
    std::string style;                   // "Bold Oblique", ...
    std::uint16_t weight = 400;          // OpenType scale: 100 thin ... 400 regular ... 900 black
    std::uint8_t stretch = 5;            // 1 ultra-condensed ... 5 normal ... 9 ultra-expanded
    FontSlant slant = FontSlant::Normal;
    bool is_monospace = false;
};

// The families that the five generic names resolve to; empty when nothing matches.
struct GenericFamilies {
    std::string serif;
    std::string sans_serif;
    std::string cursive;
    std::string fantasy;
    std::string monospace;
};

struct FontCatalog {
    std::string locale;            // for fallback, as a BCP 47 tag such as "en-US"
    std::vector<FontFace> faces;   // ordered by file, then face index
    GenericFamilies generic;
};

// The shared catalog, loaded on the first call (concurrent first callers wait for it). Faces
// come from TrueType and OpenType files (ttf, ttc, otf, otc in either case); files that cannot
// be read are skipped. Fonts installed later are not seen until the next start.
const FontCatalog& font_catalog();

// A new, independent copy of the catalog for one text system. Never fails.
FontCatalog font_catalog_snapshot();

// The BCP 47 tag of a POSIX locale name ("de_CH.UTF-8@euro" -> "de-CH"); none for "C",
// "POSIX" or an empty name.
std::optional<std::string> bcp47_from_posix_locale(std::string_view name);

// The first of the user's preferred UI languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), or
// "en-US" when none names a language.
std::string preferred_locale();

}  // namespace nuvra::fonts
