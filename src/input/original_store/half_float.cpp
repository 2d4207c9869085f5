#include "input/original_store/half_float.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/assert.h"

namespace nuvra::input::original_store {
namespace detail {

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
    for (; i < count; ++i) out[i] = nuvra::float_to_half(in[i]);
}

__attribute__((target("avx,f16c"))) void halves_to_floats_f16c(const std::uint16_t* in, float* out,
                                                                std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
    for (; i < count; ++i) out[i] = nuvra::half_to_float(in[i]);
}

}  // namespace

void floats_to_halves(std::span<const float> samples, std::span<std::uint16_t> out) {
    NUVRA_ASSERT(out.size() == samples.size(), "one half a sample");
    if (detail::has_f16c()) {
        floats_to_halves_f16c(samples.data(), out.data(), samples.size());
        return;
    }
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = nuvra::float_to_half(samples[i]);
}

void halves_to_floats(std::span<const std::uint16_t> halves, std::span<float> out) {
    NUVRA_ASSERT(out.size() == halves.size(), "one float a half");
    if (detail::has_f16c()) {
        halves_to_floats_f16c(halves.data(), out.data(), halves.size());
        return;
    }
    for (std::size_t i = 0; i < halves.size(); ++i) out[i] = nuvra::half_to_float(halves[i]);
}

void write_half_samples(std::span<const float> samples, std::span<std::uint8_t> out) {
    static_assert(std::endian::native == std::endian::little, "the store's halves are little-endian");
    NUVRA_ASSERT(out.size() == samples.size() * 2, "two bytes a sample");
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
