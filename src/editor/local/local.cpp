// Editing the Local and Depth operations through a working copy.
#include "editor/local/local.h"

#include <algorithm>
#include <cmath>

namespace nuvra::editor::local {

namespace {

using mask_list::BrushShape;
using mask_list::BrushStroke;
using mask_list::MaskCombine;

MaskPart first_part(MaskPart part) {
    part.combine = MaskCombine::Add;
    part.invert = false;
    return part;
}

Mask mask_of(const MaskPart& part) {
    Mask mask;
    mask.push(first_part(part));
    return mask;
}

// The mask of an item: local by position, depth by area index (strokes not counted).
Mask* item_mask(MaskTarget& target, std::uint64_t item) {
    if (target.mode == MaskMode::Local) {
        return item < target.adjustments.size() ? &target.adjustments[item].mask : nullptr;
    }
    std::uint64_t area_index = 0;
    for (depth::DepthItem& entry : target.depth_items) {
        auto* area = std::get_if<depth::AreaRepr>(&entry);
        if (!area) continue;
        if (area_index == item) return &area->mask;
        ++area_index;
    }
    return nullptr;
}

std::vector<std::uint64_t> used_brush_ids(std::span<const Mask* const> masks) {
    std::vector<std::uint64_t> ids;
    for (const Mask* mask : masks) mask_list::collect_brush_ids(*mask, ids);
    return ids;
}

std::vector<const Mask*> masks_of(std::span<const stack::LocalAdjustment> items) {
    std::vector<const Mask*> masks;
    for (const auto& item : items) masks.push_back(&item.mask);
    return masks;
}

std::vector<const Mask*> masks_of(std::span<const depth::DepthItem> items) {
    std::vector<const Mask*> masks;
    for (const auto& item : items)
        if (const auto* area = std::get_if<depth::AreaRepr>(&item)) masks.push_back(&area->mask);
    return masks;
}

std::vector<const Mask*> masks_of(const MaskTarget& target) {
    return target.mode == MaskMode::Local ? masks_of(target.adjustments) : masks_of(target.depth_items);
}

void prune(MaskTarget& target, std::optional<Brush> extra = std::nullopt) {
    const std::vector<std::uint64_t> ids = used_brush_ids(masks_of(target));
    target.brushes = mask_list::retain_referenced_brushes(ids, std::move(target.brushes), std::move(extra));
}

float snap(float c) {
    const float snapped = std::round(c * 65536.0f) * (1.0f / 65536.0f);
    return snapped == 0 ? 0.0f : snapped;  // never −0
}

// A commit that opens an undo step of its own and leaves nothing to merge with.
void commit_as_own_step(EditorSession& session, MaskTarget target) {
    session.last_kind = kNoLastKind;
    edit_stack_with(session, mask_target_to_op(std::move(target)));
    session.last_kind = kNoLastKind;
}

}  // namespace

std::vector<Brush> prune_local_brushes(std::span<const stack::LocalAdjustment> items, std::vector<Brush> brushes) {
    return mask_list::retain_referenced_brushes(used_brush_ids(masks_of(items)), std::move(brushes));
}

std::vector<Brush> prune_depth_brushes(std::span<const depth::DepthItem> items, std::vector<Brush> brushes) {
    return mask_list::retain_referenced_brushes(used_brush_ids(masks_of(items)), std::move(brushes));
}

MaskTarget active_local_masks(const EditStack& stack, MaskMode mode) {
    MaskTarget target{.mode = mode, .adjustments = {}, .depth_items = {}, .brushes = {}};
    for (auto entry = stack.rbegin(); entry != stack.rend(); ++entry) {
        if (!entry->enabled) continue;
        if (mode == MaskMode::Local) {
            if (const auto* op = std::get_if<stack::LocalStack>(&entry->op)) {
                target.adjustments = op->adjustments;
                target.brushes = op->brushes;
                break;
            }
        } else if (const auto* op = std::get_if<stack::DepthStack>(&entry->op)) {
            target.depth_items = op->strokes;
            target.brushes = op->brushes;
            break;
        }
    }
    prune(target);
    return target;
}

std::pair<bool, std::uint64_t> push_mask_item(MaskTarget& target, MaskPart first) {
    if (target.mode == MaskMode::Local) {
        if (target.adjustments.size() >= kMostLocalAdjustments) return {false, target.adjustments.size()};
        stack::LocalAdjustment adjustment;
        adjustment.mask = mask_of(first);
        target.adjustments.push_back(adjustment);
        return {true, target.adjustments.size() - 1};
    }
    const std::uint64_t areas = masks_of(target.depth_items).size();
    target.depth_items.emplace_back(
        depth::AreaRepr{.mask = mask_of(first), .expand = 0, .soft = 0, .effect = depth::ShiftEffect{.amount = 0}});
    return {true, areas};
}

bool push_mask_part(Mask& mask, const MaskPart& part) { return mask.push(part); }

std::optional<Brush> extend_brush(std::span<const Brush> brushes, std::uint64_t id, Point point, const BrushInput& input,
                                  bool erase) {
    Brush brush;
    const auto found = std::find_if(brushes.begin(), brushes.end(), [&](const Brush& b) { return b.id == id; });
    if (found != brushes.end()) {
        brush.strokes = found->strokes;
        brush.seed = found->seed;
    }
    const Point snapped{snap(point[0]), snap(point[1])};
    if (input.continue_stroke) {
        if (brush.strokes.empty()) return std::nullopt;
        brush.strokes.back().points.push_back(snapped);
    } else {
        brush.strokes.push_back(BrushStroke{.points = {snapped},
                                            .size = input.size,
                                            .feather = input.feather,
                                            .flow = input.flow,
                                            .auto_mask = input.auto_mask,
                                            .erase = erase});
    }
    brush.id = mask_list::hash_mask_strokes(brush.strokes, brush.seed);
    return brush;
}

bool add_brush_point(MaskTarget& target, std::uint64_t item, std::uint64_t part, Point point, const BrushInput& input,
                     bool erase) {
    Mask* mask = item_mask(target, item);
    if (!mask || part >= mask->count) return false;
    auto* shape = std::get_if<BrushShape>(&mask->parts[part].shape);
    if (!shape) return false;
    std::optional<Brush> brush = extend_brush(target.brushes, shape->id, point, input, erase);
    if (!brush) return false;
    shape->id = brush->id;
    prune(target, std::move(brush));
    return true;
}

BrushStep begin_brush_stroke(EditorSession& session, std::atomic<std::uint32_t>& change_counter, MaskMode mode,
                             MaskSelection& selection, Point point, const BrushInput& input, bool erase) {
    MaskTarget target = active_local_masks(session.stack, mode);
    std::uint64_t item = 0;
    std::uint64_t part = 0;
    bool paints_erasing = erase;
    Mask* selected = selection.is_selected ? item_mask(target, selection.of(mode)) : nullptr;
    if (selected) {
        item = selection.of(mode);
        const auto used = selected->used();
        const auto last_brush = std::find_if(used.rbegin(), used.rend(), [](const MaskPart& p) {
            return std::holds_alternative<BrushShape>(p.shape);
        });
        if (last_brush != used.rend()) {
            part = static_cast<std::uint64_t>(used.rend() - last_brush - 1);
        } else {
            const MaskPart brush_part{.shape = BrushShape{.id = 0},
                                      .invert = false,
                                      .combine = erase ? MaskCombine::Subtract : MaskCombine::Add};
            if (!selected->push(brush_part)) return BrushRefused{.key = kMaskPartsFullKey};
            part = selected->count - 1u;
            paints_erasing = false;  // the subtracting part erases; the stroke itself paints
        }
    } else {
        if (erase) return std::monostate{};
        const auto [added, index] = push_mask_item(target, MaskPart{.shape = BrushShape{.id = 0}});
        if (!added) return BrushRefused{.key = kLocalFullKey};
        item = index;
        selection.of(mode) = index;
        selection.is_selected = true;
    }
    BrushInput first = input;
    first.continue_stroke = false;
    add_brush_point(target, item, part, point, first, paints_erasing);
    session.last_kind = kNoLastKind;
    edit_stack_with(session, mask_target_to_op(std::move(target)));
    change_counter.fetch_add(1);
    return BrushStarted{.item = item, .part = part, .point = point};
}

void remove_mask_item(MaskTarget& target, std::uint64_t item) {
    if (target.mode == MaskMode::Local) {
        if (item < target.adjustments.size()) target.adjustments.erase(target.adjustments.begin() + static_cast<std::ptrdiff_t>(item));
    } else {
        std::uint64_t area_index = 0;
        for (auto entry = target.depth_items.begin(); entry != target.depth_items.end(); ++entry) {
            if (!std::holds_alternative<depth::AreaRepr>(*entry)) continue;
            if (area_index == item) {
                target.depth_items.erase(entry);
                break;
            }
            ++area_index;
        }
    }
    prune(target);
}

EditOp mask_target_to_op(MaskTarget target) {
    prune(target);
    if (target.mode == MaskMode::Local)
        return stack::LocalStack{.adjustments = std::move(target.adjustments), .brushes = std::move(target.brushes)};
    return stack::DepthStack{.strokes = std::move(target.depth_items), .brushes = std::move(target.brushes)};
}

bool pick_depth_range(EditorSession& session, MaskMode mode, std::uint64_t item, float depth) {
    MaskTarget target = active_local_masks(session.stack, mode);
    Mask* mask = item_mask(target, item);
    if (!mask || mask->count == 0) return false;
    for (MaskPart& part : mask->used()) {
        auto* range = std::get_if<mask_list::DepthRangeShape>(&part.shape);
        if (!range) continue;
        if (std::isnan(depth)) {
            range->far = 0;
            range->near = 1;
        } else {
            const float d = std::clamp(depth, 0.0f, 1.0f);
            range->far = std::max(d - 0.1f, 0.0f);
            range->near = std::min(d + 0.1f, 1.0f);
        }
        commit_as_own_step(session, std::move(target));
        return true;
    }
    return false;
}

std::optional<Point> mask_anchor(const Mask& mask) {
    for (const MaskPart& part : mask.used()) {
        if (const auto* radial = std::get_if<mask_list::RadialShape>(&part.shape)) return radial->center;
        if (const auto* linear = std::get_if<mask_list::LinearShape>(&part.shape))
            return Point{(linear->from[0] + linear->to[0]) / 2, (linear->from[1] + linear->to[1]) / 2};
    }
    return std::nullopt;
}

std::vector<MaskHandle> mask_part_handles(const Mask& mask, float aspect) {
    const float a = std::max(aspect, 0.0001f);
    std::vector<MaskHandle> handles;
    const auto used = mask.used();
    for (std::uint64_t index = 0; index < used.size(); ++index) {
        const MaskPart& part = used[index];
        if (const auto* radial = std::get_if<mask_list::RadialShape>(&part.shape)) {
            const float c = std::cos(radial->angle), s = std::sin(radial->angle);
            const auto [cx, cy] = radial->center;
            handles.push_back({MaskHandle::Kind::RadialFirstRadius, index, {cx + c * radial->rx / a, cy + s * radial->rx}});
            handles.push_back({MaskHandle::Kind::RadialSecondRadius, index, {cx - s * radial->ry / a, cy + c * radial->ry}});
        } else if (const auto* linear = std::get_if<mask_list::LinearShape>(&part.shape)) {
            handles.push_back({MaskHandle::Kind::LinearStart, index, linear->from});
            handles.push_back({MaskHandle::Kind::LinearEnd, index, linear->to});
        }
    }
    return handles;
}

}  // namespace nuvra::editor::local
