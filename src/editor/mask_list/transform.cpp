// Masks and brushes carried along when the picture is turned or mirrored; pruning of brushes that
// no part uses.
#include <algorithm>
#include <cmath>

#include "editor/mask_list/mask_list.h"

namespace nuvra::editor::mask_list {

Point map_about_centre(const GeometryMatrix& m, Point p) {
    const float x = p[0] - 0.5f, y = p[1] - 0.5f;
    return {m[0] * x + m[1] * y + 0.5f, m[2] * x + m[3] * y + 0.5f};
}

std::pair<std::vector<Brush>, BrushIdMap> transform_brushes(std::vector<Brush> brushes, const GeometryMatrix& m) {
    BrushIdMap ids;
    ids.reserve(brushes.size());
    for (Brush& brush : brushes) {
        for (BrushStroke& stroke : brush.strokes) {
            for (Point& p : stroke.points) p = map_about_centre(m, p);
            stroke.size *= m[4];
        }
        if (brush.seed) brush.seed = mask_raster::transform_mask_raster(*brush.seed, {m[0], m[1], m[2], m[3]});
        const std::uint64_t old_id = brush.id;
        brush.id = hash_mask_strokes(brush.strokes, brush.seed);
        ids.emplace_back(old_id, brush.id);
    }
    return {std::move(brushes), std::move(ids)};
}

void transform_mask_parts(Mask& mask, const GeometryMatrix& m, const BrushIdMap& ids) {
    for (MaskPart& part : mask.used()) {
        std::visit(
            [&](auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, RadialShape>) {
                    s.center = map_about_centre(m, s.center);
                    s.rx *= m[4];
                    s.ry *= m[4];
                    const float c = std::cos(s.angle), sn = std::sin(s.angle);
                    s.angle = std::atan2(m[2] * c + m[3] * sn, m[0] * c + m[1] * sn);
                } else if constexpr (std::is_same_v<S, LinearShape>) {
                    s.from = map_about_centre(m, s.from);
                    s.to = map_about_centre(m, s.to);
                } else if constexpr (std::is_same_v<S, ColorShape>) {
                    for (std::size_t i = 0; i < s.sample_count; ++i) s.samples[i].at = map_about_centre(m, s.samples[i].at);
                } else if constexpr (std::is_same_v<S, BrushShape>) {
                    const auto pair = std::find_if(ids.begin(), ids.end(), [&](const auto& p) { return p.first == s.id; });
                    if (pair != ids.end()) s.id = pair->second;
                }
            },
            part.shape);
    }
}

void collect_brush_ids(const Mask& mask, std::vector<std::uint64_t>& ids) {
    for (const MaskPart& part : mask.used())
        if (const auto* brush = std::get_if<BrushShape>(&part.shape)) ids.push_back(brush->id);
}

std::vector<Brush> retain_referenced_brushes(std::span<const std::uint64_t> ids, std::vector<Brush> brushes,
                                             std::optional<Brush> extra) {
    if (extra) brushes.push_back(std::move(*extra));
    std::vector<Brush> kept;
    for (Brush& brush : brushes) {
        const bool used = std::find(ids.begin(), ids.end(), brush.id) != ids.end();
        const bool repeated = std::any_of(kept.begin(), kept.end(), [&](const Brush& b) { return b.id == brush.id; });
        if (used && !repeated) kept.push_back(std::move(brush));
    }
    return kept;
}

std::vector<Brush> clone_referenced_brushes(std::span<const std::uint64_t> ids, std::span<const Brush> brushes) {
    return retain_referenced_brushes(ids, std::vector<Brush>(brushes.begin(), brushes.end()));
}

}  // namespace nuvra::editor::mask_list
