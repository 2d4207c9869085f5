#include "video/splat/cloud/cloud.h"

#include <cstring>

#include "core/assert.h"
#include "logging/logging.h"

namespace nuvra::video::splat {

bool ShHarmonics::describes(std::uint64_t primitives) const {
    return degree >= 1 && degree <= 3 && coefficients.size() / stride() == primitives &&
           coefficients.size() % stride() == 0;
}

void ShHarmonics::retain_primitives(std::span<const std::uint8_t> keep) {
    const std::size_t s = stride();
    NUVRA_ASSERT(keep.size() * s == coefficients.size(), "one flag per primitive of the block");
    std::size_t kept = 0;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) continue;
        if (kept != i) std::memmove(&coefficients[kept * s], &coefficients[i * s], s * sizeof(float));
        ++kept;
    }
    coefficients.resize(kept * s);
}

bool view_sees_any(const SavedView& view, std::span<const Splat> splats) {
    const float vertical = view.tan_half_fov_x / std::max(view.aspect, 1e-6f);
    auto dot = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    for (const Splat& s : splats) {
        const std::array<float, 3> d{s.position[0] - view.eye[0], s.position[1] - view.eye[1], s.position[2] - view.eye[2]};
        const float depth = dot(view.forward, d);
        if (!(depth > 0.0f)) continue;
        if (std::abs(dot(view.right, d)) <= view.tan_half_fov_x * depth && std::abs(dot(view.up, d)) <= vertical * depth)
            return true;
    }
    return false;
}

std::optional<ShHarmonics> merge_part_harmonics(std::span<const HarmonicsPart> parts, std::uint64_t total_primitives) {
    if (parts.empty() || parts.front().degree == 0) return std::nullopt;
    const std::uint8_t degree = parts.front().degree;
    for (const HarmonicsPart& part : parts.subspan(1)) {
        if (part.degree == 0) return std::nullopt;
        if (part.degree != degree) {
            NUVRA_LOG_WARN("nuvra::splat", "a scene mixes harmonic degrees across its parts, dropping the bands");
            return std::nullopt;
        }
    }
    if (degree > 3) return std::nullopt;
    const std::size_t stride = ShHarmonics::stride_for(degree);
    std::size_t length = 0;
    for (const HarmonicsPart& part : parts) length += part.coefficients.size();
    if (length != total_primitives * stride) return std::nullopt;
    ShHarmonics merged;
    merged.degree = degree;
    merged.coefficients.reserve(length);
    for (const HarmonicsPart& part : parts)
        merged.coefficients.insert(merged.coefficients.end(), part.coefficients.begin(), part.coefficients.end());
    return merged;
}

std::vector<float> distances_from_point(std::span<const std::array<float, 3>> positions,
                                        const std::array<float, 3>& centre, fan::ItemRange range) {
    std::vector<float> out;
    if (range.end <= range.start) return out;
    NUVRA_ASSERT(range.end <= positions.size(), "a range within the positions");
    out.reserve(range.size());
    for (std::uint64_t i = range.start; i < range.end; ++i) {
        const auto& p = positions[i];
        const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        out.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return out;
}

float visibility_weight(const Splat& s) {
    const float w = std::cbrt(std::abs(s.scale[0] * s.scale[1] * s.scale[2])) * s.opacity;
    return std::isfinite(w) ? w : 0.0f;
}

std::vector<float> visibility_weights(std::span<const Splat> splats, fan::ItemRange range) {
    std::vector<float> out;
    if (range.end <= range.start) return out;
    NUVRA_ASSERT(range.end <= splats.size(), "a range within the splats");
    out.reserve(range.size());
    for (std::uint64_t i = range.start; i < range.end; ++i) out.push_back(visibility_weight(splats[i]));
    return out;
}

std::array<float, 4> normalised_or_identity(const std::array<float, 4>& q, float min_length) {
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(length > min_length) || !std::isfinite(length)) return {1.0f, 0.0f, 0.0f, 0.0f};
    return {q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

}  // namespace nuvra::video::splat
