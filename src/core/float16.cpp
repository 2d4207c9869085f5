#include "core/float16.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace nuvra {

std::uint16_t float_to_half(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u)  // infinity or NaN (NaN keeps a set quiet bit)
        return sign | (magnitude > 0x7F800000u ? 0x7E00u | ((magnitude >> 13) & 0x3FFu) : 0x7C00u);
    if (magnitude >= 0x477FF000u) return sign | 0x7C00u;  // rounds past the largest half: infinity
    if (magnitude < 0x38800000u) {                        // below the smallest normal half
        if (magnitude < 0x33000000u) return sign;          // rounds to zero
        const std::uint32_t exponent = magnitude >> 23;
        const std::uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        const std::uint32_t shift = 126 - exponent;  // 14..24: to the subnormal half grid
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return sign | static_cast<std::uint16_t>(half);
    }
    std::uint32_t half = ((magnitude - 0x38000000u) >> 13);  // rebias 127 -> 15
    const std::uint32_t rest = magnitude & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent
    return sign | static_cast<std::uint16_t>(half);
}

float half_to_float(std::uint16_t bits) {
    const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    std::uint32_t mantissa = bits & 0x3FFu;
    if (exponent == 0x1F) {
        // A NaN comes back quiet with its payload on top, as the processor's own conversion does.
        const std::uint32_t quiet = mantissa != 0 ? 0x00400000u : 0u;
        return std::bit_cast<float>(sign | 0x7F800000u | quiet | (mantissa << 13));
    }
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0) return std::bit_cast<float>(sign);
    std::uint32_t normal_exponent = 113;  // a subnormal half is a normal float
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --normal_exponent;
    }
    return std::bit_cast<float>(sign | (normal_exponent << 23) | ((mantissa & 0x3FFu) << 13));
}

std::uint16_t float_to_half_clamped(float value) {
    constexpr float kLargestHalf = 65504.0f;
    if (!std::isfinite(value)) return 0;
    return float_to_half(std::clamp(value, -kLargestHalf, kLargestHalf));
}

}  // namespace nuvra
