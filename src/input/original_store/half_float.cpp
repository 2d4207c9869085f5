#include "input/original_store/half_float.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace nuvra::input::original_store {
namespace detail {

std::uint16_t float_to_half_software(float value) {
    constexpr std::uint32_t kFloatInfinity = 255u << 23;
    constexpr std::uint32_t kHalfOverflow = (127u + 16) << 23;  // 65,536: beyond it only infinity
    constexpr std::uint32_t kSubnormalMagic = ((127u - 15) + (23 - 10) + 1) << 23;
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = bits & 0x8000'0000u;
    bits ^= sign;
    std::uint32_t half = 0;
    if (bits >= kHalfOverflow) {
        // NaN keeps the top of its payload and becomes quiet, as the F16C instruction does.
        half = bits > kFloatInfinity ? 0x7E00u | ((bits >> 13) & 0x3FFu) : 0x7C00u;
    } else if (bits < (113u << 23)) {
        // Below the smallest normal half: adding the magic number lets the FPU round the
        // mantissa at the half's subnormal step, to nearest even.
        const float rounded = std::bit_cast<float>(bits) + std::bit_cast<float>(kSubnormalMagic);
        half = std::bit_cast<std::uint32_t>(rounded) - kSubnormalMagic;
    } else {
        const std::uint32_t mantissa_odd = (bits >> 13) & 1u;
        bits += ((15u - 127u) << 23) + 0xFFFu;  // rebias the exponent and round half up ...
        bits += mantissa_odd;                   // ... or to even on a tie
        half = bits >> 13;                      // a carry into exponent 31 is infinity
    }
    return static_cast<std::uint16_t>(half | (sign >> 16));
}

float half_to_float_software(std::uint16_t half) {
    const std::uint32_t sign = std::uint32_t{half & 0x8000u} << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits = 0;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            int shift = -1;
            do {
                mantissa <<= 1;
                ++shift;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | ((127u - 15u - static_cast<std::uint32_t>(shift)) << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 31) {
        bits = mantissa == 0 ? sign | 0x7F80'0000u : sign | 0x7FC0'0000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

bool has_f16c() {
    static const bool has = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    return has;
}

}  // namespace detail

namespace {

__attribute__((target("avx,f16c"))) void floats_to_halves_f16c(const float* in, std::uint16_t* out,
                                                                std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i halves = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), halves);
    }
    for (; i < count; ++i) out[i] = detail::float_to_half_software(in[i]);
}

__attribute__((target("avx,f16c"))) void halves_to_floats_f16c(const std::uint16_t* in, float* out,
                                                                std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for (; i < count; ++i) out[i] = detail::half_to_float_software(in[i]);
}

}  // namespace

std::uint16_t float_to_half(float value) {
    return detail::float_to_half_software(value);
}

float half_to_float(std::uint16_t half) {
    return detail::half_to_float_software(half);
}

void floats_to_halves(std::span<const float> samples, std::span<std::uint16_t> out) {
    if (out.size() != samples.size()) throw std::logic_error("one half a sample");
    if (detail::has_f16c()) {
        floats_to_halves_f16c(samples.data(), out.data(), samples.size());
        return;
    }
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = detail::float_to_half_software(samples[i]);
}

void halves_to_floats(std::span<const std::uint16_t> halves, std::span<float> out) {
    if (out.size() != halves.size()) throw std::logic_error("one float a half");
    if (detail::has_f16c()) {
        halves_to_floats_f16c(halves.data(), out.data(), halves.size());
        return;
    }
    for (std::size_t i = 0; i < halves.size(); ++i) out[i] = detail::half_to_float_software(halves[i]);
}

void write_half_samples(std::span<const float> samples, std::span<std::uint8_t> out) {
    static_assert(std::endian::native == std::endian::little, "the store's halves are little-endian");
    if (out.size() != samples.size() * 2) throw std::logic_error("two bytes a sample");
    // The machine is little-endian, so 16-bit values in its order are the store's bytes.
    constexpr std::size_t kBatch = 1024;
    std::uint16_t halves[kBatch];
    for (std::size_t start = 0; start < samples.size(); start += kBatch) {
        const std::size_t count = std::min(kBatch, samples.size() - start);
        floats_to_halves(samples.subspan(start, count), std::span(halves, count));
        std::memcpy(out.data() + start * 2, halves, count * 2);
    }
}

}  // namespace nuvra::input::original_store
