#include "core/float16.h"
#include "video/splat/payload/payload.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace nuvra::video::splat {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }
std::uint64_t round_up(std::uint64_t v, std::uint64_t m) {
    const std::uint64_t r = v % m;
    return r == 0 ? v : add_sat(v, m - r);
}

}  // namespace

std::string to_string(const SplatOpenLimits& limits) {
    return chunks::to_string(chunks::GpuCapacityNote{limits.texture_side, limits.video_budget_bytes});
}

std::uint64_t splat_texture_texels(std::uint32_t texture_side) {
    return std::uint64_t{texture_side} * std::min<std::uint64_t>(texture_side, 16'384);
}

std::uint64_t splat_texture_capacity(std::uint32_t texture_side) {
    const std::uint64_t capacity = splat_texture_texels(texture_side) / 2;
    return capacity > std::numeric_limits<std::uint32_t>::max() ? 2'147'483'647 : capacity;
}

void pack_harmonic_blocks(std::size_t stride, const ShHarmonics& harmonics, std::span<const std::uint32_t> order,
                          std::size_t run_length, std::size_t packed_run, std::span<std::uint16_t> out,
                          std::size_t first_slot) {
    assert(stride > 0 && "chunk size must be non-zero");
    const std::size_t block = 3 * run_length;
    const std::size_t blocks = out.size() / stride;
    for (std::size_t i = 0; i < blocks; ++i) {
        const float* source = harmonics.coefficients.data() + std::size_t{order[first_slot + i]} * block;
        std::uint16_t* target = out.data() + i * stride;
        if (packed_run == run_length) {
            for (std::size_t k = 0; k < 3 * packed_run; ++k) target[k] = float_to_half_clamped(source[k]);
        } else {
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t k = 0; k < packed_run; ++k)
                    target[c * packed_run + k] = float_to_half_clamped(source[c * run_length + k]);
        }
    }
}

std::uint64_t texture_bytes(std::uint64_t primitives, std::uint64_t texels_per_primitive, std::uint32_t width,
                            const TextureSizeQuery& query) {
    assert(width > 0);
    const std::uint64_t texels = std::max<std::uint64_t>(mul_sat(primitives, texels_per_primitive), 1);
    const std::uint64_t rows = texels / width + (texels % width != 0);
    if (query && rows <= std::numeric_limits<std::uint32_t>::max()) {
        if (auto bytes = query(width, static_cast<std::uint32_t>(rows))) return *bytes;
    }
    return mul_sat(mul_sat(round_up(rows, 128), width), 16);
}

std::uint64_t splat_memory_estimate(const SplatOpenLimits& limits, std::uint64_t n, unsigned degree) {
    const std::uint32_t side = limits.texture_side;
    const auto width = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint32_t>(side, 1), 16'384));
    auto t = [&](std::uint64_t texels) { return texture_bytes(n, texels, width, limits.texture_size_query); };
    const std::uint64_t at_least_one = std::max<std::uint64_t>(n, 1);
    const std::uint64_t harmonic_texels = degree == 0 ? 0 : (3u * (degree + 1) * (degree + 1) + 7) / 8;
    std::uint64_t total = add_sat(t(2), t(harmonic_texels));
    total = add_sat(total, mul_sat(4, round_up(mul_sat(4, at_least_one), 65'536)));
    total = add_sat(total, 0x420000);
    total = add_sat(total, round_up(mul_sat((at_least_one + 255) / 256, 32), 65'536));
    total = add_sat(total, 0x30000);
    const std::uint64_t m = std::max<std::uint64_t>(std::min<std::uint64_t>(side, 4'096) / 2, 1);
    const std::uint64_t tiles = (std::uint64_t{side} + m - 1) / m;
    const std::uint64_t grid = mul_sat(mul_sat(tiles, tiles), 0xC000);
    total = add_sat(total, add_sat(grid / 65'536 * 65'536, 0x10000));
    return total;
}

}  // namespace nuvra::video::splat
