// IEEE half-precision conversions, exact and identical on every processor: f32 to f16 rounds to
// nearest even (infinities and NaN kept, overflow to infinity, subnormals rounded); f16 to f32 is
// exact but for a NaN, which comes back quiet (as the F16C instructions give it). Any thread.
#pragma once

#include <cstdint>

namespace nuvra {

std::uint16_t float_to_half(float value);
float half_to_float(std::uint16_t bits);
// Non-finite values give +0; others are clamped to +-65504 first, so the result is finite.
std::uint16_t float_to_half_clamped(float value);

}  // namespace nuvra
