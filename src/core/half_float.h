// IEEE binary16 ("half float") conversions, as GPU textures and packed records store them.
// Pure functions, any thread.
#pragma once

#include <cstdint>

namespace nuvra {

// IEEE binary16 of a float: round to nearest, ties to even; overflow gives infinity, values too
// small give a signed zero, a NaN gives a quiet NaN keeping the top mantissa bits.
std::uint16_t to_half(float value);
float from_half(std::uint16_t bits);
// Non-finite values give +0; others are clamped to +-65504 first, so the result is finite.
std::uint16_t to_half_clamped(float value);

}  // namespace nuvra
