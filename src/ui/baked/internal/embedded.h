// The embedded pointer PNGs, for the decoder of this area only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace nuvra::ui::baked {

// The arrow at 134 and 534 pixels wide, then the pipette at 192 and 768.
std::array<std::span<const std::uint8_t>, 4> cursor_pngs();

}  // namespace nuvra::ui::baked
