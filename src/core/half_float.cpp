#include "core/half_float.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace nuvra {
namespace {

constexpr float kLargestHalf = 65504.0f;

// Rounds `mantissa` right by `shift` bits, to nearest with ties to even.
std::uint32_t round_shift(std::uint32_t mantissa, std::uint32_t shift) {
    const std::uint32_t kept = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    return kept + ((rest > halfway || (rest == halfway && (kept & 1))) ? 1 : 0);
}

}  // namespace

std::uint16_t to_half(float value) {
    const auto x = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (x >> 16) & 0x8000;
    const std::uint32_t exponent = (x >> 23) & 0xFF;
    std::uint32_t mantissa = x & 0x7FFFFF;
    if (exponent == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 | (mantissa >> 13) : 0));
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00);
    if (e <= 0) {  // a subnormal half, or zero
        if (e < -10) return static_cast<std::uint16_t>(sign);
        mantissa |= 0x800000;
        return static_cast<std::uint16_t>(sign | round_shift(mantissa, static_cast<std::uint32_t>(14 - e)));
    }
    // A carry out of the mantissa moves to the next exponent, and from the largest to infinity.
    return static_cast<std::uint16_t>(sign | ((static_cast<std::uint32_t>(e) << 10) + round_shift(mantissa, 13)));
}

float from_half(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1F;
    const std::uint32_t mantissa = bits & 0x3FF;
    if (exponent == 0) {
        const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000 | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

std::uint16_t to_half_clamped(float value) {
    if (!std::isfinite(value)) return 0;
    return to_half(std::clamp(value, -kLargestHalf, kLargestHalf));
}

}  // namespace nuvra
