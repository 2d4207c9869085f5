#include "fonts/fonts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <fontconfig/fontconfig.h>

#include "core/ascii.h"
#include "logging/logging.h"

namespace nuvra::fonts {
namespace {

constexpr const char* kLogTarget = "nuvra::fonts";

struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

bool is_outline_font_file(const std::string& file) {
    const auto dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = ascii::to_lower(std::string_view(file).substr(dot + 1));
    return ext == "ttf" || ext == "ttc" || ext == "otf" || ext == "otc";
}

std::optional<std::string> string_of(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value));
}

std::optional<int> integer_of(FcPattern* pattern, const char* object) {
    int value = 0;
    if (FcPatternGetInteger(pattern, object, 0, &value) != FcResultMatch) return std::nullopt;
    return value;
}

// fontconfig's width in percent to the nine steps of the OpenType width class.
std::uint8_t stretch_of(int width_percent) {
    constexpr std::array<int, 9> steps = {50, 63, 75, 87, 100, 113, 125, 150, 200};
    std::size_t best = 4;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (std::abs(steps[i] - width_percent) < std::abs(steps[best] - width_percent)) best = i;
    return static_cast<std::uint8_t>(best + 1);
}

FontSlant slant_of(int slant) {
    if (slant == FC_SLANT_ITALIC) return FontSlant::Italic;
    if (slant == FC_SLANT_OBLIQUE) return FontSlant::Oblique;
    return FontSlant::Normal;
}

std::optional<FontFace> face_of(FcPattern* pattern) {
    auto file = string_of(pattern, FC_FILE);
    if (!file || !is_outline_font_file(*file)) return std::nullopt;
    FontFace face;
    face.file = *file;
    face.index = static_cast<std::uint32_t>(integer_of(pattern, FC_INDEX).value_or(0));
    for (int n = 0; auto family = string_of(pattern, FC_FAMILY, n); ++n) face.families.push_back(*family);
    face.style = string_of(pattern, FC_STYLE).value_or("");
    face.weight = static_cast<std::uint16_t>(FcWeightToOpenType(integer_of(pattern, FC_WEIGHT).value_or(FC_WEIGHT_REGULAR)));
    face.stretch = stretch_of(integer_of(pattern, FC_WIDTH).value_or(FC_WIDTH_NORMAL));
    face.slant = slant_of(integer_of(pattern, FC_SLANT).value_or(FC_SLANT_ROMAN));
    const int spacing = integer_of(pattern, FC_SPACING).value_or(FC_PROPORTIONAL);
    face.is_monospace = spacing == FC_MONO || spacing == FC_CHARCELL;
    return face;
}

std::vector<FontFace> list_faces(FcConfig* config) {
    PatternPtr all(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(
        FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_WIDTH, FC_SLANT, FC_SPACING, nullptr));
    std::unique_ptr<FcFontSet, FontSetDeleter> set(FcFontList(config, all.get(), objects.get()));
    std::vector<FontFace> faces;
    if (!set) return faces;
    for (int i = 0; i < set->nfont; ++i)
        if (auto face = face_of(set->fonts[i])) faces.push_back(std::move(*face));
    std::sort(faces.begin(), faces.end(),
              [](const FontFace& a, const FontFace& b) { return std::tie(a.file, a.index) < std::tie(b.file, b.index); });
    return faces;
}

std::string match_family(FcConfig* config, const char* generic) {
    PatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(generic)));
    if (!pattern) return {};
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(config, pattern.get(), &result));
    if (!match) return {};
    return string_of(match.get(), FC_FAMILY).value_or("");
}

FontCatalog load_catalog() {
    const auto started = std::chrono::steady_clock::now();
    FontCatalog catalog;
    catalog.locale = preferred_locale();
    if (ConfigPtr config{FcInitLoadConfigAndFonts()}) {
        catalog.faces = list_faces(config.get());
        catalog.generic = {match_family(config.get(), "serif"), match_family(config.get(), "sans-serif"),
                           match_family(config.get(), "cursive"), match_family(config.get(), "fantasy"),
                           match_family(config.get(), "monospace")};
    } else {
        NUVRA_LOG_WARN(kLogTarget, "fontconfig could not load its configuration; no system fonts");
    }
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    NUVRA_LOG_DEBUG_F(kLogTarget, ({{"faces", catalog.faces.size()}, {"elapsed_ms", std::round(elapsed_ms * 10) / 10}}),
                      "font catalog read");
    return catalog;
}

}  // namespace

const FontCatalog& font_catalog() {
    static const FontCatalog catalog = load_catalog();  // one-time initialisation guard of C++
    return catalog;
}

FontCatalog font_catalog_snapshot() { return font_catalog(); }

std::optional<std::string> bcp47_from_posix_locale(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return std::nullopt;
    std::string tag(name);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

std::string preferred_locale() {
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        const std::string_view list(language);
        if (auto tag = bcp47_from_posix_locale(list.substr(0, list.find(':')))) return *tag;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        return bcp47_from_posix_locale(value).value_or("en-US");  // the first one set decides
    }
    return "en-US";
}

}  // namespace nuvra::fonts
