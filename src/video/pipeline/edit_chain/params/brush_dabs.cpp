#include "video/pipeline/edit_chain/params/brush_dabs.h"

#include <algorithm>
#include <cmath>

namespace nuvra::video::pipeline::edit_chain {
namespace {

std::uint32_t saturated_round(double v) {
    if (!(v > 0)) return 1;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    const auto r = static_cast<std::uint32_t>(std::llround(v));
    return std::max(r, 1u);
}

// A dab at picture point p: its layer point and radii from the inverse derivative there.
BrushDab dab_at(const PictureTransform& t, Point2 p, float radius, float hardness, float alpha, const BrushStroke& stroke) {
    const Point2 layer = unwarp_point(t.eye, p);
    const std::array<float, 4> j = mask_point_transform(t.eye, p);
    const float ry = radius * std::hypot(t.aspect * j[1], j[3]);
    return {layer[0], layer[1], ry / t.aspect, ry, hardness, alpha, static_cast<std::uint8_t>(stroke.erase),
            static_cast<std::uint8_t>(stroke.auto_mask)};
}

}  // namespace

DabInstance dab_instance(const BrushDab& d) {
    return {{d.x, d.y, d.rx, d.ry, d.hardness, d.alpha, d.erase ? 1.0f : 0.0f, d.auto_mask ? 1.0f : 0.0f}};
}

std::vector<BrushDab> place_dabs(std::span<const BrushStroke> strokes, const PictureTransform& t) {
    std::vector<BrushDab> dabs;
    const float s = t.aspect;
    for (const BrushStroke& stroke : strokes) {
        if (stroke.points.empty()) continue;
        const float r = std::clamp(stroke.size, 0.002f, 0.5f);
        const float spacing = 0.25f * r;
        const float hardness = 1 - std::clamp(stroke.feather, 0.0f, 1.0f);
        const float alpha = 1 - std::pow(1 - std::clamp(stroke.flow, 0.0f, 1.0f), 0.125f);
        dabs.push_back(dab_at(t, {stroke.points[0][0], stroke.points[0][1]}, r, hardness, alpha, stroke));
        float carry = spacing;
        for (std::size_t k = 0; k + 1 < stroke.points.size(); ++k) {
            const Point2 a{stroke.points[k][0], stroke.points[k][1]};
            const Point2 d{stroke.points[k + 1][0] - a[0], stroke.points[k + 1][1] - a[1]};
            const float length = std::hypot(s * d[0], d[1]);
            if (length < carry) {
                carry -= length;
                continue;
            }
            float t_at = carry, last = carry;
            while (t_at <= length) {
                const float f = t_at / length;
                dabs.push_back(dab_at(t, {a[0] + f * d[0], a[1] + f * d[1]}, r, hardness, alpha, stroke));
                last = t_at;
                t_at += spacing;
            }
            carry = spacing - (length - last);
        }
    }
    return dabs;
}

LayerDecision decide_layer(const BrushLayerCache& cache, std::uint64_t key, std::span<const BrushDab> dabs, bool uses_guide,
                           std::uint64_t guide_generation, const std::optional<BrushSeed>& seed) {
    using Kind = BrushLayerCache::Kind;
    if (cache.kind == Kind::Empty) return {};
    const bool guide_agrees = cache.kind == Kind::Guided ? uses_guide && cache.guide_generation == guide_generation : !uses_guide;
    if (!guide_agrees) return {};
    if (cache.key == key && cache.dabs.size() == dabs.size() && std::equal(dabs.begin(), dabs.end(), cache.dabs.begin()))
        return {LayerDecision::Kind::Unchanged, 0};
    const bool seed_agrees = cache.seeded ? seed && seed->revision == cache.seed_revision : !seed;
    if (!seed_agrees) return {};
    const std::size_t m = cache.dabs.size();
    if (dabs.size() >= m && std::equal(cache.dabs.begin(), cache.dabs.end(), dabs.begin())) return {LayerDecision::Kind::Append, m};
    return {};
}

std::array<std::uint32_t, 2> brush_guide_size(float aspect) {
    const double a = std::max(static_cast<double>(aspect), 0.001);
    if (a >= 1) return {2048, saturated_round(2048 / a)};
    return {saturated_round(2048 * a), 2048};
}

std::array<std::uint32_t, 2> brush_layer_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t longest = std::max(width, height);
    if (longest <= 4096) return {std::max(width, 1u), std::max(height, 1u)};
    const double k = 4096.0 / longest;
    return {saturated_round(width * k), saturated_round(height * k)};
}

}  // namespace nuvra::video::pipeline::edit_chain
