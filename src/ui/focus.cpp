#include "ui/focus.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "ui/context.h"

namespace nuvra::ui {
namespace {

// The IEEE 754 total order of floats as a signed integer key (NaNs sort to the ends).
std::int32_t total_order_key(float value) {
    auto bits = std::bit_cast<std::int32_t>(value);
    bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    return bits;
}

float centre_y(const FocusTarget& t) { return t.rect.y + t.rect.h / 2; }

bool share_row(const FocusTarget& first, const FocusTarget& t) {
    const float tc = centre_y(t), fc = centre_y(first);
    return first.rect.y <= tc && tc <= first.rect.y + first.rect.h && t.rect.y <= fc && fc <= t.rect.y + t.rect.h;
}

const FocusTarget* find_target(const std::vector<FocusTarget>& targets, std::uint64_t widget) {
    const auto it = std::find_if(targets.begin(), targets.end(), [&](const FocusTarget& t) { return t.widget == widget; });
    return it == targets.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> innermost_trap(const FocusData& data) {
    for (auto it = data.previous_scopes.rbegin(); it != data.previous_scopes.rend(); ++it)
        if (it->kind == kTrappingScope) return it->id;
    return std::nullopt;
}

std::vector<std::uint64_t> scopes_in_order(const std::vector<FocusTarget>& targets) {
    std::vector<std::uint64_t> scopes;
    for (const FocusTarget& t : targets)
        if (std::find(scopes.begin(), scopes.end(), t.scope) == scopes.end()) scopes.push_back(t.scope);
    return scopes;
}

std::size_t wrap(std::size_t index, std::int64_t step, std::size_t count) {
    const auto n = static_cast<std::int64_t>(count);
    const std::int64_t moved = (static_cast<std::int64_t>(index) + step % n + n) % n;
    return static_cast<std::size_t>(moved);
}

// The clip widened by 4 logical pixels, but not past its parent, converted to physical pixels.
Corners focus_ring_clip(const UiContext& ctx, const ClipEntry& entry) {
    Corners c = entry.clip;
    if (c.x0 < c.x1 && c.y0 < c.y1) {
        c.x0 = max_keep(c.x0 - 4, entry.parent.x0);
        c.y0 = max_keep(c.y0 - 4, entry.parent.y0);
        c.x1 = min_keep(c.x1 + 4, entry.parent.x1);
        c.y1 = min_keep(c.y1 + 4, entry.parent.y1);
    }
    return to_physical(ctx, c);
}

bool is_eligible(const UiContext& ctx) {
    if (ctx.groups.empty()) return ctx.flags.focus_targets_accepted;
    const OpacityGroup& top = ctx.groups.back();
    return top.is_interactive && !(top.alpha < 0.5f) && ctx.flags.focus_targets_accepted;
}

bool is_clipped_away(const FocusTarget& t) {
    if (!t.clip) return false;
    const Corners& c = *t.clip;
    return t.rect.x > c.x1 || t.rect.x + t.rect.w < c.x0 || t.rect.y > c.y1 || t.rect.y + t.rect.h < c.y0;
}

// Distance along `direction` from the focused rect to a candidate, and how far the candidate
// misses sideways; none when the candidate does not lie in that direction.
struct DirectionalGap {
    float along = 0, sideways = 0, centre_offset = 0;
};
std::optional<DirectionalGap> gap_towards(const Rect& from, const Rect& to, std::uint8_t direction) {
    const bool is_vertical = direction <= 1;
    const float from_c = is_vertical ? from.y + from.h / 2 : from.x + from.w / 2;
    const float to_c = is_vertical ? to.y + to.h / 2 : to.x + to.w / 2;
    const bool is_forward = direction == 1 || direction == 3;
    if (is_forward ? !(to_c > from_c) : !(to_c < from_c)) return std::nullopt;
    const float from_lo = is_vertical ? from.y : from.x, from_hi = from_lo + (is_vertical ? from.h : from.w);
    const float to_lo = is_vertical ? to.y : to.x, to_hi = to_lo + (is_vertical ? to.h : to.w);
    const float along = std::max(is_forward ? to_lo - from_hi : from_lo - to_hi, 0.0f);
    const float side_from_lo = is_vertical ? from.x : from.y, side_from_hi = side_from_lo + (is_vertical ? from.w : from.h);
    const float side_to_lo = is_vertical ? to.x : to.y, side_to_hi = side_to_lo + (is_vertical ? to.w : to.h);
    const float sideways = std::max({side_to_lo - side_from_hi, side_from_lo - side_to_hi, 0.0f});
    const float centre_offset = std::abs((side_to_lo + side_to_hi) / 2 - (side_from_lo + side_from_hi) / 2);
    return DirectionalGap{along, sideways, centre_offset};
}

}  // namespace

FocusResponse ctx_focus_target(UiContext& ctx, std::uint64_t widget, Rect rect, float corner_radius,
                               CaptureBytes capture) {
    FocusData& data = ctx.focus;
    if (!is_eligible(ctx) || find_target(data.targets, widget)) return {};
    const OpacityGroup group = ctx_group(ctx);
    const ClipEntry* clip = ctx_clip_in_force(ctx);
    const Rect placed{rect.x + group.x_offset, rect.y, rect.w, rect.h};
    const std::uint64_t scope = data.scope_stack.empty() ? 0 : data.scope_stack.back();
    data.targets.push_back({
        .rect = placed,
        .scope = scope,
        .group = data.group_stack.empty() ? 0 : data.group_stack.back(),
        .widget = widget,
        .capture = capture,
        .clip = clip ? std::optional<Corners>(clip->clip) : std::nullopt,
    });
    if (widget == data.focused_widget) {
        data.focused = {.is_present = true, .scope = scope, .rect = placed};
        ctx.focus_ring = {.rect = placed,
                          .radius = corner_radius,
                          .clip = clip ? focus_ring_clip(ctx, *clip) : kUnclipped,
                          .depth = group.depth,
                          .alpha = group.alpha,
                          .layer = ctx_current_layer(ctx)};
        return {std::exchange(data.key_events, {}), true};
    }
    if (data.focused_widget == 0 && widget == data.previous_request)
        return {std::exchange(data.key_events, {}), false};
    return {};
}

std::vector<std::uint64_t> focus_order(const std::vector<FocusTarget>& targets, std::uint64_t scope) {
    std::vector<const FocusTarget*> in_scope;
    for (const FocusTarget& t : targets)
        if (t.scope == scope) in_scope.push_back(&t);
    std::vector<const FocusTarget*> sorted = in_scope;
    std::stable_sort(sorted.begin(), sorted.end(), [](const FocusTarget* a, const FocusTarget* b) {
        return total_order_key(centre_y(*a)) < total_order_key(centre_y(*b));
    });

    std::vector<const FocusTarget*> ordered;
    ordered.reserve(sorted.size());
    for (std::size_t row_start = 0; row_start < sorted.size();) {
        std::size_t row_end = row_start + 1;
        while (row_end < sorted.size() && share_row(*sorted[row_start], *sorted[row_end])) ++row_end;
        const std::size_t first = ordered.size();
        ordered.insert(ordered.end(), sorted.begin() + row_start, sorted.begin() + row_end);
        std::stable_sort(ordered.begin() + first, ordered.end(), [](const FocusTarget* a, const FocusTarget* b) {
            return total_order_key(a->rect.x) < total_order_key(b->rect.x);
        });
        row_start = row_end;
    }

    std::vector<std::uint64_t> ids;
    std::vector<std::uint64_t> groups_seen;
    for (const FocusTarget* t : ordered) {
        if (t->group == 0) {
            ids.push_back(t->widget);
            continue;
        }
        if (std::find(groups_seen.begin(), groups_seen.end(), t->group) != groups_seen.end()) continue;
        groups_seen.push_back(t->group);
        for (const FocusTarget* member : in_scope)
            if (member->group == t->group) ids.push_back(member->widget);
    }
    return ids;
}

std::vector<std::uint64_t> focus_order_all(const FocusData& data) {
    std::vector<std::uint64_t> ids;
    for (const std::uint64_t scope : scopes_in_order(data.previous_targets)) {
        const std::vector<std::uint64_t> order = focus_order(data.previous_targets, scope);
        ids.insert(ids.end(), order.begin(), order.end());
    }
    return ids;
}

void focus_set(FocusData& data, std::uint64_t widget) {
    if (widget == data.focused_widget) return;
    data.focused_widget = widget;
    data.key_events.clear();
    data.moved = true;
    data.pointer_owner = 0;
    if (const FocusTarget* target = find_target(data.previous_targets, widget))
        data.focused = {.is_present = true, .scope = target->scope, .rect = target->rect};
    else
        data.focused = {};
}

void focus_keys_step(FocusData& data, std::int64_t step) {
    if (data.focused_widget == 0) return;
    const auto trap = innermost_trap(data);
    const std::vector<std::uint64_t> order =
        trap ? focus_order(data.previous_targets, *trap) : focus_order_all(data);
    const auto it = std::find(order.begin(), order.end(), data.focused_widget);
    if (it == order.end()) return;
    focus_set(data, order[wrap(static_cast<std::size_t>(it - order.begin()), step, order.size())]);
}

void focus_scope_step(FocusData& data, std::int64_t step) {
    if (data.focused_widget == 0) return;
    const FocusTarget* focused = find_target(data.previous_targets, data.focused_widget);
    if (!focused || innermost_trap(data)) return;
    const std::vector<std::uint64_t> scopes = scopes_in_order(data.previous_targets);
    const auto it = std::find(scopes.begin(), scopes.end(), focused->scope);
    const std::uint64_t next = scopes[wrap(static_cast<std::size_t>(it - scopes.begin()), step, scopes.size())];
    const std::vector<std::uint64_t> order = focus_order(data.previous_targets, next);
    if (!order.empty()) {
        focus_set(data, order.front());
        return;
    }
    data.focused_widget = 0;
    data.focused = {};
    data.key_events.clear();
    data.moved = true;
}

bool focus_find_target(FocusData& data, std::uint8_t direction) {
    if (data.focused_widget == 0 || direction > 3) return false;
    const FocusTarget* focused = find_target(data.previous_targets, data.focused_widget);
    if (!focused) return false;
    const auto trap = innermost_trap(data);
    const FocusTarget* best = nullptr;
    DirectionalGap best_gap{};
    float best_score = std::numeric_limits<float>::infinity();
    for (const FocusTarget& t : data.previous_targets) {
        if (t.widget == focused->widget || (trap && t.scope != *trap) || is_clipped_away(t)) continue;
        const auto gap = gap_towards(focused->rect, t.rect, direction);
        if (!gap) continue;
        const float score = gap->along + 2 * gap->sideways;
        if (score < best_score || (score == best_score && gap->centre_offset < best_gap.centre_offset)) {
            best = &t;
            best_score = score;
            best_gap = *gap;
        }
    }
    if (!best) return false;
    focus_set(data, best->widget);
    return true;
}

void focus_frame_roll(FocusData& data) {
    data.pointer_owner = 0;
    data.previous_focused = data.focused;
    data.focused = {};
    std::swap(data.targets, data.previous_targets);
    data.targets.clear();
    std::swap(data.scopes, data.previous_scopes);
    data.scopes.clear();
    // Only scopes that had targets count for navigation and first-seen ranking.
    const auto has_targets = [&](std::uint64_t scope) {
        return std::any_of(data.previous_targets.begin(), data.previous_targets.end(),
                           [&](const FocusTarget& t) { return t.scope == scope; });
    };
    std::erase_if(data.previous_scopes, [&](const ScopeEntry& s) { return !has_targets(s.id); });
    std::erase_if(data.first_seen, [&](const FirstSeen& f) {
        return std::none_of(data.previous_scopes.begin(), data.previous_scopes.end(),
                            [&](const ScopeEntry& s) { return s.id == f.scope; });
    });
    for (const ScopeEntry& scope : data.previous_scopes) {
        const bool is_known = std::any_of(data.first_seen.begin(), data.first_seen.end(),
                                          [&](const FirstSeen& f) { return f.scope == scope.id; });
        if (!is_known) data.first_seen.push_back({scope.id, data.frame});
    }
    data.scope_stack.clear();
    data.group_stack.clear();
    data.key_events.clear();
    data.moved = false;
    data.previous_request = std::exchange(data.request, 0);
    ++data.frame;
}

}  // namespace nuvra::ui
