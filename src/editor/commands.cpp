// Commands that move the picture. Turning or mirroring the left eye carries every edit tied to a
// place in the picture along, so that it keeps marking the same content; the values measured on
// the old orientation (alignment, colour match) are dropped.
#include <algorithm>
#include <array>
#include <cmath>

#include "editor/session.h"
#include "editor/stack/edit_params.h"

namespace nuvra::editor {

namespace {

using Matrix2 = std::array<int, 4>;  // row by row
using mask_list::GeometryMatrix;
using mask_list::map_about_centre;

constexpr Matrix2 kIdentity2{1, 0, 0, 1};

Matrix2 multiply(const Matrix2& a, const Matrix2& b) {
    return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
}

Matrix2 power(const Matrix2& m, unsigned times) {
    Matrix2 result = kIdentity2;
    for (unsigned i = 0; i < times; ++i) result = multiply(m, result);
    return result;
}

constexpr Matrix2 kQuarterTurn{0, -1, 1, 0};  // (x, y) → (−y, x)
constexpr Matrix2 kMirror{-1, 0, 0, 1};       // (x, y) → (−x, y)

// The eye's orientation as a map of points about the centre: the mirror first, then the turns.
Matrix2 orientation_map(const stack::EyeOrientation& eye) {
    const Matrix2 turns = power(kQuarterTurn, eye.turns % 4u);
    return eye.mirror ? multiply(turns, kMirror) : turns;
}

Matrix2 inverse_orientation_map(const stack::EyeOrientation& eye) {
    const Matrix2 back = power(kQuarterTurn, (4u - eye.turns % 4u) % 4u);
    return eye.mirror ? multiply(kMirror, back) : back;
}

bool is_geometric(OpKind kind) {
    return kind == OpKind::Align || kind == OpKind::Convergence || kind == OpKind::DepthBalance ||
           kind == OpKind::Geometry || kind == OpKind::Orient;
}

mask_list::Point map_vector(const GeometryMatrix& m, mask_list::Point v) {
    return {m[0] * v[0] + m[1] * v[1], m[2] * v[0] + m[3] * v[1]};
}

// The rectangle through its two corners mapped about the centre.
stack::Rect map_rect(const GeometryMatrix& m, const stack::Rect& rect) {
    const mask_list::Point a = map_about_centre(m, {rect[0], rect[1]});
    const mask_list::Point b = map_about_centre(m, {rect[0] + rect[2], rect[1] + rect[3]});
    const auto smaller = [](float first, float second) { return std::isnan(second) ? first : std::min(first, second); };
    return {smaller(a[0], b[0]), smaller(a[1], b[1]), std::abs(b[0] - a[0]), std::abs(b[1] - a[1])};
}

void carry_brushes(std::vector<stack::Brush>& brushes, const GeometryMatrix& m, mask_list::BrushIdMap& ids) {
    auto [moved, pairs] = mask_list::transform_brushes(std::move(brushes), m);
    brushes = std::move(moved);
    ids = std::move(pairs);
}

void carry_along(EditOp& op, const GeometryMatrix& m, float r) {
    std::visit(
        [&](auto& params) {
            using P = std::decay_t<decltype(params)>;
            if constexpr (std::is_same_v<P, stack::LocalStack>) {
                mask_list::BrushIdMap ids;
                carry_brushes(params.brushes, m, ids);
                for (stack::LocalAdjustment& adjustment : params.adjustments)
                    mask_list::transform_mask_parts(adjustment.mask, m, ids);
            } else if constexpr (std::is_same_v<P, stack::HealStack>) {
                for (heal::HealStroke& stroke : params.strokes) {
                    stroke.size *= r;
                    stroke.offset = map_vector(m, stroke.offset);
                    for (mask_list::Point& p : stroke.points) p = map_about_centre(m, p);
                }
            } else if constexpr (std::is_same_v<P, stack::DepthStack>) {
                mask_list::BrushIdMap ids;
                carry_brushes(params.brushes, m, ids);
                for (depth::DepthItem& item : params.strokes) {
                    if (auto* area = std::get_if<depth::AreaRepr>(&item)) {
                        mask_list::transform_mask_parts(area->mask, m, ids);
                        area->expand *= r;
                        area->soft *= r;
                        if (auto* ramp = std::get_if<depth::RampEffect>(&area->effect)) {
                            ramp->from = map_about_centre(m, ramp->from);
                            ramp->to = map_about_centre(m, ramp->to);
                        }
                    } else {
                        auto& stroke = std::get<depth::DepthStroke>(item);
                        stroke.size *= r;
                        for (mask_list::Point& p : stroke.points) p = map_about_centre(m, p);
                    }
                }
            } else if constexpr (std::is_same_v<P, stack::GeometryParams>) {
                params.crop = map_rect(m, params.crop);
                if (params.chosen_crop) params.chosen_crop = map_rect(m, *params.chosen_crop);
                if (m[0] * m[3] - m[1] * m[2] < 0) params.rotation_deg = -params.rotation_deg;
                const mask_list::Point slopes =
                    map_vector(m, {params.perspective.horizontal, params.perspective.vertical});
                params.perspective = {.horizontal = slopes[0], .vertical = slopes[1]};
            }
        },
        op);
}

// The carry-over and removals of an orientation change; returns the ratio the refit then uses.
float change_orientation(EditStack& stack, const stack::OrientParams& wanted, float ratio) {
    const stack::OrientParams now = stack::compile_edit_stack(stack).orient;
    if (now == wanted) return ratio;

    const Matrix2 carry = multiply(orientation_map(wanted.left), inverse_orientation_map(now.left));
    if (carry != kIdentity2) {
        const float r = carry[0] != 0 ? 1.0f : 1.0f / std::max(ratio, 0.000001f);
        const GeometryMatrix m{static_cast<float>(carry[0]), static_cast<float>(carry[1]), static_cast<float>(carry[2]),
                               static_cast<float>(carry[3]), r};
        for (EditEntry& entry : stack) carry_along(entry.op, m, r);
    }
    std::erase_if(stack, [](const EditEntry& entry) {
        const OpKind kind = stack::op_kind(entry.op);
        return kind == OpKind::Align || kind == OpKind::ColorMatch;
    });
    if ((now.left.turns % 2) != (wanted.left.turns % 2)) return 1.0f / std::max(ratio, 0.000001f);
    return ratio;
}

}  // namespace

void editor_apply_command(EditorSession& session, EditOp op, const ViewShape& view) {
    const OpKind kind = stack::op_kind(op);
    if (!is_geometric(kind)) {
        edit_stack_with(session, std::move(op));
        return;
    }
    const std::uint8_t previous_kind = session.last_kind;
    EditStack before = session.stack;
    ViewShape refit_view = view;
    if (const auto* orient = std::get_if<stack::OrientParams>(&op))
        refit_view.ratio = change_orientation(session.stack, *orient, view.ratio);

    if (!set_stack_op(session.stack, std::move(op))) {
        const bool differs = !stack::stacks_equal(session.stack, before);
        const bool refitted = session.refit_crop && session.refit_crop(session.stack, refit_view);
        if (!differs && !refitted) return;
    } else if (session.refit_crop) {
        session.refit_crop(session.stack, refit_view);
    }
    session.last_kind = static_cast<std::uint8_t>(kind);
    editor_apply_change(session, std::move(before), previous_kind == static_cast<std::uint8_t>(kind));
}

}  // namespace nuvra::editor
