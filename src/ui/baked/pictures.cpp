// The embedded PNG bytes (generated baked_pictures.cpp places them under these symbols).
#include <array>

#include "ui/baked/baked.h"
#include "ui/baked/internal/embedded.h"

#define NUVRA_BAKED(name) extern "C" const std::uint8_t nuvra_baked_##name[], nuvra_baked_##name##_end[];
#define NUVRA_BAKED_SPAN(name) \
    std::span<const std::uint8_t>(nuvra_baked_##name, static_cast<std::size_t>(nuvra_baked_##name##_end - nuvra_baked_##name))

#define NUVRA_ICONS_10(X, d) X(icon_##d##0) X(icon_##d##1) X(icon_##d##2) X(icon_##d##3) X(icon_##d##4) \
    X(icon_##d##5) X(icon_##d##6) X(icon_##d##7) X(icon_##d##8) X(icon_##d##9)
#define NUVRA_ICONS(X)                                                                                          \
    NUVRA_ICONS_10(X, 00) NUVRA_ICONS_10(X, 01) NUVRA_ICONS_10(X, 02) NUVRA_ICONS_10(X, 03) NUVRA_ICONS_10(X, 04) \
    NUVRA_ICONS_10(X, 05) NUVRA_ICONS_10(X, 06) NUVRA_ICONS_10(X, 07) NUVRA_ICONS_10(X, 08) NUVRA_ICONS_10(X, 09) \
    NUVRA_ICONS_10(X, 10) NUVRA_ICONS_10(X, 11) NUVRA_ICONS_10(X, 12) NUVRA_ICONS_10(X, 13)                     \
    X(icon_140) X(icon_141) X(icon_142) X(icon_143) X(icon_144)

NUVRA_ICONS(NUVRA_BAKED)
NUVRA_BAKED(cursor_pointer_134)
NUVRA_BAKED(cursor_pointer_534)
NUVRA_BAKED(cursor_pipette_192)
NUVRA_BAKED(cursor_pipette_768)
NUVRA_BAKED(logo)

namespace nuvra::ui::baked {
namespace {

#define NUVRA_BAKED_ENTRY(name) NUVRA_BAKED_SPAN(name),
const std::array<std::span<const std::uint8_t>, kIconCount> kIcons{NUVRA_ICONS(NUVRA_BAKED_ENTRY)};
#undef NUVRA_BAKED_ENTRY

}  // namespace

std::span<const std::span<const std::uint8_t>> icon_pngs() { return kIcons; }

std::span<const std::uint8_t> logo_png() { return NUVRA_BAKED_SPAN(logo); }

std::array<std::span<const std::uint8_t>, 4> cursor_pngs() {
    return {NUVRA_BAKED_SPAN(cursor_pointer_134), NUVRA_BAKED_SPAN(cursor_pointer_534),
            NUVRA_BAKED_SPAN(cursor_pipette_192), NUVRA_BAKED_SPAN(cursor_pipette_768)};
}

}  // namespace nuvra::ui::baked
