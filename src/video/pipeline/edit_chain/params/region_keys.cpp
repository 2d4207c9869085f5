#include "video/pipeline/edit_chain/params/region_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/hash.h"

namespace nuvra::video::pipeline::edit_chain {

std::uint64_t region_develop_key(const DevelopParams& block, const RegionKeyRecord& record) {
    SipHasher13 h;
    const std::span<const std::byte> bytes = block.bytes();
    const std::size_t active = active_region_count(block);
    for (std::size_t i = 0; i < active; ++i) {
        h.u64(480);
        h.write(bytes.data() + kDevelopHeaderBytes + kLocalSlotBytes * i, 480);
    }
    h.write(bytes.data() + 104, 4);
    h.u64(16);
    h.write(bytes.data() + develop_at::kRegion, 16);
    h.write(bytes.data() + develop_at::kDepthFlag, 4);
    h.u64(record.value);
    h.u64(record.triple ? 1 : 0);
    if (record.triple) {
        h.u32(record.triple->a);
        h.u32(record.triple->b);
        h.u64(record.triple->c);
    }
    for (const auto& extra : record.extra) {
        h.u64(extra ? 1 : 0);
        if (extra) h.u64(*extra);
    }
    return h.finish();
}

HealStrokeProjection project_heal_stroke(const editor::heal::HealStroke& stroke, const PictureTransform& t, bool other_view,
                                         const DisparityGrid* grid, std::uint32_t width, std::uint32_t height,
                                         float pixel_aspect) {
    HealStrokeProjection out;
    out.width = width, out.height = height, out.pixel_aspect = pixel_aspect;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    auto pixel = [&](Point2 p) -> Point2 {
        const Point2 u = unwarp_point(t.eye, p);
        const float d = other_view && grid ? disparity_at(*grid, u) : 0.0f;
        return {(u[0] + d) * w, u[1] * h};
    };
    for (const auto& p : stroke.points) {
        const Point2 target = pixel({p[0], p[1]});
        const Point2 source = pixel({p[0] + stroke.offset[0], p[1] + stroke.offset[1]});
        const Point2 offset{source[0] - target[0], source[1] - target[1]};
        if (!out.targets.empty()) {
            const Point2 t0 = out.targets.back(), o0 = out.offsets.back();
            const double steps = std::ceil(std::hypot(std::max(pixel_aspect, 1e-4f) * (target[0] - t0[0]), target[1] - t0[1]) / 128.0);
            const std::uint64_t n = steps >= 1.8e19 ? UINT64_MAX : steps > 0 ? static_cast<std::uint64_t>(steps) : 0;
            for (std::uint64_t k = 1; n >= 2 && k < n; ++k) {
                const float f = static_cast<float>(k) / static_cast<float>(n);
                out.targets.push_back({t0[0] + (target[0] - t0[0]) * f, t0[1] + (target[1] - t0[1]) * f});
                out.offsets.push_back({o0[0] + (offset[0] - o0[0]) * f, o0[1] + (offset[1] - o0[1]) * f});
            }
        }
        out.targets.push_back(target);
        out.offsets.push_back(offset);
    }
    Point2 centre{0, 0};
    for (const auto& p : stroke.points) centre[0] += p[0], centre[1] += p[1];
    if (!stroke.points.empty()) centre = {centre[0] / static_cast<float>(stroke.points.size()), centre[1] / static_cast<float>(stroke.points.size())};
    const std::array<float, 4> j = mask_point_transform(t.eye, centre);
    out.radius = std::max(std::hypot(j[1] * t.aspect, j[3]) * std::clamp(stroke.size, 0.002f, 0.3f) * h, 0.5f);
    out.hardness = 1 - std::clamp(stroke.feather, 0.0f, 1.0f);
    out.blend = stroke.mode == editor::heal::HealMode::Heal ? 1 : 0;
    return out;
}

}  // namespace nuvra::video::pipeline::edit_chain
