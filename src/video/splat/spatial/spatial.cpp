#include "video/splat/spatial/spatial.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace nuvra::video::splat {
namespace {

bool finite_position(const Splat& s) {
    return std::isfinite(s.position[0]) && std::isfinite(s.position[1]) && std::isfinite(s.position[2]);
}

// Spreads the low 21 bits of v to every third bit.
std::uint64_t spread_bits(std::uint64_t v) {
    v &= 0x1FFFFF;
    v = (v | v << 32) & 0x1F00000000FFFFull;
    v = (v | v << 16) & 0x1F0000FF0000FFull;
    v = (v | v << 8) & 0x100F00F00F00F00Full;
    v = (v | v << 4) & 0x10C30C30C30C30C3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
}

}  // namespace

float opacity_boost(float a) {
    const float b = std::sqrt((a - 1.0f) * 0.9816844f + 0.7780676f) - 0.8820814f;
    return std::isnan(b) ? 4.0f : std::min(b, 4.0f);
}

float largest_scale(const Splat& s) {
    float e = 0.0f;
    for (float c : s.scale)
        if (std::abs(c) > e) e = std::abs(c);
    return e;
}

std::vector<std::pair<std::uint64_t, std::uint32_t>> splat_morton_keys(std::span<const Splat> splats,
                                                                      const std::array<float, 3>& minimum,
                                                                      const std::array<float, 3>& extent,
                                                                      fan::ItemRange range) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
    if (range.end <= range.start) return keys;
    keys.reserve(range.size());
    for (std::uint64_t i = range.start; i < range.end; ++i) {
        const Splat& s = splats[i];
        const bool is_finite = finite_position(s);
        std::uint64_t key = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float p = is_finite ? s.position[axis] : minimum[axis];
            const float t = (p - minimum[axis]) / extent[axis];
            std::uint64_t q = 0;
            if (t > 1.0f) q = 2'097'151;
            else if (t > 0.0f) q = static_cast<std::uint64_t>(static_cast<double>(t) * 2097151.0);  // NaN and t <= 0 give 0
            key |= spread_bits(q) << axis;
        }
        keys.emplace_back(key, static_cast<std::uint32_t>(i));
    }
    return keys;
}

SplatBlockBox splat_block_bounds(std::span<const std::uint32_t> indices, std::span<const Splat> splats) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::array<float, 3> lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    float margin = 0.0f;
    bool any = false;
    for (std::uint32_t index : indices) {
        const Splat& s = splats[index];
        if (!finite_position(s)) continue;
        any = true;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], s.position[k]);
            hi[k] = std::max(hi[k], s.position[k]);
        }
        const float e = largest_scale(s);
        if (!std::isfinite(e)) continue;  // adds to the box, not to the margin
        const float factor = s.opacity <= 1.0f ? 4.0f : opacity_boost(s.opacity) * 1.4142135f + 4.0f;
        margin = std::max(margin, e * factor);
    }
    if (!any) return {};
    SplatBlockBox box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] = lo[k] - margin;
        box.max[k] = hi[k] + margin;
    }
    return box;
}

std::vector<SplatBlockBox> splat_block_boxes(std::span<const std::uint32_t> order, std::span<const std::uint32_t> blocks,
                                             std::span<const Splat> splats, fan::ItemRange range) {
    std::vector<SplatBlockBox> boxes;
    for (std::uint64_t i = range.start; i < range.end; ++i) {
        const std::size_t first = std::size_t{blocks[i]} * kSplatBlockSize;
        const std::size_t count = first < order.size() ? std::min(kSplatBlockSize, order.size() - first) : 0;
        boxes.push_back(splat_block_bounds(order.subspan(std::min(first, order.size()), count), splats));
    }
    return boxes;
}

}  // namespace nuvra::video::splat
