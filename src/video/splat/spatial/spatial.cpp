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

// sqrt(0.9816844 (a − 1) + 0.7780676) − 0.8820814, at most 4; 4 for a NaN opacity.
float opacity_boost(float a) {
    const float b = std::sqrt((a - 1.0f) * 0.9816844f + 0.7780676f) - 0.8820814f;
    return std::isnan(b) ? 4.0f : std::min(b, 4.0f);
}

// Largest of 0 and the absolute scale components, NaN components ignored.
float largest_scale(const Splat& s) {
    float e = 0.0f;
    for (float c : s.scale)
        if (std::abs(c) > e) e = std::abs(c);
    return e;
}

}  // namespace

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
            const float u = std::clamp((p - minimum[axis]) / extent[axis], 0.0f, 1.0f);
            const auto q = static_cast<std::uint64_t>(u * 2097151.0f);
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

RayHit spatial_ray_query(const SplatSpatialIndex& index, std::span<const Splat> splats,
                         const std::array<float, 3>& origin, const std::array<float, 3>& direction, float near,
                         float far, float& transmittance) {
    const float length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    if (!std::isfinite(length) || length < 1e-6f) return {};
    for (float c : origin)
        if (!std::isfinite(c)) return {};
    const std::array<float, 3> d{direction[0] / length, direction[1] / length, direction[2] / length};
    const float near_t = std::max(near, 0.0f) * length;
    const float far_t = far * length;

    std::vector<std::tuple<float, float>> candidates;  // (depth along d, alpha)
    const std::size_t n = index.order.size();
    const std::size_t blocks = std::min(index.block_boxes.size(), (n + kSplatBlockSize - 1) / kSplatBlockSize);
    for (std::size_t b = 0; b < blocks; ++b) {
        const SplatBlockBox& box = index.block_boxes[b];
        float t_near = near_t, t_far = std::numeric_limits<float>::infinity();
        bool is_missed = false;
        for (int k = 0; k < 3 && !is_missed; ++k) {
            if (std::abs(d[k]) < 1e-12f) {
                is_missed = origin[k] < box.min[k] || origin[k] > box.max[k];
                continue;
            }
            const float t1 = (box.min[k] - origin[k]) / d[k], t2 = (box.max[k] - origin[k]) / d[k];
            t_near = std::max(t_near, std::min(t1, t2));
            t_far = std::min(t_far, std::max(t1, t2));
            is_missed = t_near > t_far;
        }
        if (is_missed) continue;
        const std::size_t end = std::min(n, (b + 1) * kSplatBlockSize);
        for (std::size_t slot = b * kSplatBlockSize; slot < end; ++slot) {
            const Splat& s = splats[index.order[slot]];
            if (!finite_position(s)) continue;
            const std::array<float, 3> o{s.position[0] - origin[0], s.position[1] - origin[1], s.position[2] - origin[2]};
            const float m = d[0] * o[0] + d[1] * o[1] + d[2] * o[2];
            if (!(near_t < m && m <= far_t)) continue;
            const float e = largest_scale(s);
            if (!(e > 0.0f)) continue;
            const float h = std::max(o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - m * m, 0.0f);
            const float a = s.opacity;
            float alpha = 0.0f;
            if (a <= 1.0f) {
                if (h > (3.0f * e) * (3.0f * e)) continue;
                alpha = std::clamp(a, 0.0f, 1.0f) * std::exp(-h / (2.0f * e * e));
            } else {
                const float v = 1.4142135f * opacity_boost(a);
                if (h > ((v + 3.0f) * e) * ((v + 3.0f) * e)) continue;
                if (v > 0.0f) {
                    const float r = std::max(std::sqrt(h) / e - v, 0.0f);
                    alpha = std::exp(-0.5f * r * r);
                } else {
                    alpha = std::exp(-h / (2.0f * e * e));
                }
            }
            if (std::isfinite(alpha) && alpha >= 0.003921569f) candidates.emplace_back(m, alpha);
        }
    }
    if (candidates.empty()) return {};
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& x, const auto& y) { return std::get<0>(x) < std::get<0>(y); });
    float t = transmittance;
    for (const auto& [m, alpha] : candidates) {
        t = (1.0f - alpha) * t;
        if (t <= 0.5f) {
            transmittance = t;
            return {true, m / length};
        }
    }
    transmittance = t;
    return {};
}

}  // namespace nuvra::video::splat
