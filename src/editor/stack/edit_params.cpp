#include "editor/stack/edit_params.h"

#include <algorithm>
#include <cmath>

#include "core/hash.h"

namespace nuvra::editor::stack {
namespace {

float clamp_or(float value, float lo, float hi, float neutral) {
    return std::isfinite(value) ? std::clamp(value, lo, hi) : neutral;
}

void hash_geometry(SipHasher13& h, const EditParams& p) {
    h.u8(p.swap_eyes);
    for (const EyeOrientation* eye : {&p.orient.left, &p.orient.right}) {
        h.u8(eye->mirror);
        h.u8(eye->turns);
    }
    for (float v : {p.align.vertical, p.align.roll_deg, p.align.scale, p.align.keystone_horizontal,
                    p.align.keystone_vertical, p.geometry.rotation_deg, p.geometry.perspective.horizontal,
                    p.geometry.perspective.vertical})
        h.f32(v);
    for (float v : p.geometry.crop) h.f32(v);
    for (float v : {p.depth_balance.upper_left, p.depth_balance.upper_right, p.depth_balance.lower_left,
                    p.depth_balance.lower_right})
        h.f32(v);
}

}  // namespace

ColorMatchParams clamp_color_match(const ColorMatchParams& match) {
    ColorMatchParams out;
    for (std::size_t i = 0; i < 2; ++i) out.vignette[i] = clamp_or(match.vignette[i], -1, 1, 0);
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) {
            out.matrix[r][c] = r == c ? clamp_or(match.matrix[r][c], 0.5f, 2, 1) : clamp_or(match.matrix[r][c], -0.3f, 0.3f, 0);
        }
        out.offset[r] = clamp_or(match.offset[r], -0.5f, 0.5f, 0);
    }
    return out;
}

std::uint64_t heal_strokes_key(std::span<const heal::HealStroke> strokes) {
    if (strokes.empty()) return 0;
    Fnv1a64 hash;
    for (const heal::HealStroke& stroke : strokes) {
        hash.f32(stroke.size);
        hash.f32(stroke.feather);
        hash.u32(static_cast<std::uint32_t>(stroke.mode));
        hash.f32(stroke.offset[0]);
        hash.f32(stroke.offset[1]);
        hash.u32(static_cast<std::uint32_t>(stroke.points.size()));
        for (const auto& p : stroke.points) {
            hash.f32(p[0]);
            hash.f32(p[1]);
        }
    }
    return hash.value() == 0 ? 1 : hash.value();
}

EditParams compile_edit_stack(std::span<const EditEntry> entries) {
    EditParams p;
    for (const EditEntry& entry : entries) {
        if (!entry.enabled) continue;
        std::visit(
            [&](const auto& op) {
                using Op = std::decay_t<decltype(op)>;
                if constexpr (std::is_same_v<Op, SwapEyesParams>) p.swap_eyes = !p.swap_eyes;
                else if constexpr (std::is_same_v<Op, HdrParams>) p.hdr = op.on ? (*op.on ? 1 : 0) : 2;
                else if constexpr (std::is_same_v<Op, LightParams>) p.light = op;
                else if constexpr (std::is_same_v<Op, ColorParams>) p.color = op;
                else if constexpr (std::is_same_v<Op, CurveParams>) p.curve = op;
                else if constexpr (std::is_same_v<Op, HslParams>) p.hsl = op;
                else if constexpr (std::is_same_v<Op, GradeParams>) p.grade = op;
                else if constexpr (std::is_same_v<Op, DetailsParams>) p.details = op;
                else if constexpr (std::is_same_v<Op, VignetteParams>) p.vignette = op;
                else if constexpr (std::is_same_v<Op, GrainParams>) p.grain = op;
                else if constexpr (std::is_same_v<Op, LensParams>) p.lens = op;
                else if constexpr (std::is_same_v<Op, RelightParams>) p.relight = op;
                else if constexpr (std::is_same_v<Op, AlignParams>) p.align = op;
                else if constexpr (std::is_same_v<Op, ConvergenceParams>) p.convergence = op.shift;
                else if constexpr (std::is_same_v<Op, DepthBalanceParams>) p.depth_balance = op;
                else if constexpr (std::is_same_v<Op, WindowParams>) p.stereo_window = op;
                else if constexpr (std::is_same_v<Op, ColorMatchParams>) p.color_match = clamp_color_match(op);
                else if constexpr (std::is_same_v<Op, WarpParams>) p.warp = op;
                else if constexpr (std::is_same_v<Op, DepthShapeParams>) p.depth_shape = op;
                else if constexpr (std::is_same_v<Op, GeometryParams>) p.geometry = op;
                else if constexpr (std::is_same_v<Op, OrientParams>) p.orient = op;
                else if constexpr (std::is_same_v<Op, LocalStack>) {
                    p.local_count = std::min(op.adjustments.size(), kMostLocalSlots);
                    std::copy_n(op.adjustments.begin(), p.local_count, p.local.begin());
                } else if constexpr (std::is_same_v<Op, HealStack>) p.heal_key = heal_strokes_key(op.strokes);
                else if constexpr (std::is_same_v<Op, DepthStack>) p.depth_key = depth::depth_items_key(op.strokes);
            },
            entry.op);
    }
    return p;
}

std::uint64_t edit_geometry_key(const EditParams& params) {
    SipHasher13 h;
    hash_geometry(h, params);
    h.f32(params.convergence);
    return h.finish();
}

std::uint64_t hash_edit_geometry(const EditParams& params) {
    SipHasher13 h;
    hash_geometry(h, params);
    return h.finish();
}

}  // namespace nuvra::editor::stack
