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

bool is_trapping(const FocusData& data, std::uint64_t scope) {
    return std::any_of(data.previous_scopes.begin(), data.previous_scopes.end(),
                       [&](const ScopeEntry& s) { return s.id == scope && s.kind == kTrappingScope; });
}

// Strict overlap of a target's rect with its clip: false once it is scrolled wholly out of view.
bool overlaps_clip(const FocusTarget& t) {
    if (!t.clip) return true;
    const Corners& c = *t.clip;
    return c.x0 < t.rect.x + t.rect.w && c.y0 < t.rect.y + t.rect.h && t.rect.x < c.x1 && t.rect.y < c.y1;
}

float centre_x(const FocusTarget& t) { return t.rect.x + t.rect.w / 2; }

// The best-scored candidate among `targets` accepted by `accept`; the earliest wins ties.
template <class Accept>
const FocusTarget* best_in_direction(const std::vector<FocusTarget>& targets, const FocusTarget& from,
                                     std::uint8_t direction, Accept accept) {
    const FocusTarget* best = nullptr;
    float best_score = std::numeric_limits<float>::infinity();
    for (const FocusTarget& t : targets) {
        if (t.widget == from.widget || !accept(t)) continue;
        const auto score = focus_direction_score(from.rect, direction, t.rect);
        if (score && *score < best_score) {
            best = &t;
            best_score = *score;
        }
    }
    return best;
}

// A scope's class when a first focus is chosen: panels and trapping scopes, then the start
// screen's kind 1 (and any other), then ordinary scopes.
int scope_class(std::uint8_t kind) {
    if (kind == 2 || kind == kTrappingScope) return 2;
    return kind == 0 ? 0 : 1;
}

std::uint64_t first_seen_of(const FocusData& data, std::uint64_t scope) {
    for (const FirstSeen& f : data.first_seen)
        if (f.scope == scope) return f.frame;
    return 0;
}

// The scope a first focus goes to, 0 for the targets outside every scope.
std::uint64_t scope_for_first_focus(const FocusData& data) {
    if (const auto trap = innermost_trap(data)) return *trap;
    if (data.previous_scopes.empty()) return 0;
    const ScopeEntry* best = nullptr;
    std::pair<int, std::uint64_t> best_key{-1, 0};
    for (const ScopeEntry& entry : data.previous_scopes) {
        const int cls = scope_class(entry.kind);
        const std::pair<int, std::uint64_t> key{cls, cls == 1 ? 0 : first_seen_of(data, entry.id)};
        if (!best || key >= best_key) {  // the later entry wins on equal keys
            best = &entry;
            best_key = key;
        }
    }
    return best->id;
}

}  // namespace

FocusResponse ctx_focus_target(UiContext& ctx, std::uint64_t widget, Rect rect, float corner_radius,
                               CaptureBytes capture, FocusKind kind) {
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
        .kind = kind,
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

std::optional<float> focus_direction_score(const Rect& from, std::uint8_t direction, const Rect& candidate) {
    const float left_gap = from.x - (candidate.x + candidate.w), right_gap = candidate.x - (from.x + from.w);
    const float above_gap = from.y - (candidate.y + candidate.h), below_gap = candidate.y - (from.y + from.h);
    const float horizontal_gap = std::max(left_gap, right_gap), vertical_gap = std::max(above_gap, below_gap);
    const float from_cx = from.x + from.w / 2, from_cy = from.y + from.h / 2;
    const float cand_cx = candidate.x + candidate.w / 2, cand_cy = candidate.y + candidate.h / 2;
    bool in_direction = false;
    float main_gap = 0, cross_gap = 0, size = 0;
    switch (direction) {
        case 1: in_direction = cand_cy > from_cy + 0.5f; main_gap = below_gap; cross_gap = horizontal_gap; size = std::min(from.h, candidate.h); break;
        case 2: in_direction = cand_cx < from_cx - 0.5f; main_gap = left_gap; cross_gap = vertical_gap; size = std::min(from.w, candidate.w); break;
        case 3: in_direction = cand_cx > from_cx + 0.5f; main_gap = right_gap; cross_gap = vertical_gap; size = std::min(from.w, candidate.w); break;
        default: in_direction = cand_cy < from_cy - 0.5f; main_gap = above_gap; cross_gap = horizontal_gap; size = std::min(from.h, candidate.h); break;
    }
    if (!in_direction || !(main_gap >= -0.5f * size)) return std::nullopt;
    return 2 * std::max(cross_gap, 0.0f) + std::max(main_gap, 0.0f);
}

bool focus_find_target(FocusData& data, std::uint8_t direction) {
    if (data.focused_widget == 0) return false;
    const FocusTarget* focused = find_target(data.previous_targets, data.focused_widget);
    if (!focused) return false;
    const FocusTarget current = *focused;
    const FocusTarget* best = best_in_direction(data.previous_targets, current, direction,
                                                [&](const FocusTarget& t) { return t.scope == current.scope; });
    if (!best && !(current.scope != 0 && is_trapping(data, current.scope))) {
        best = best_in_direction(data.previous_targets, current, direction, [&](const FocusTarget& t) {
            return overlaps_clip(t) && !(t.scope != 0 && is_trapping(data, t.scope));
        });
    }
    if (!best) return false;
    focus_set(data, best->widget);
    return true;
}

bool focus_page_jump(FocusData& data, float sign) {
    if (data.focused_widget == 0) return false;
    const FocusTarget* focused = find_target(data.previous_targets, data.focused_widget);
    if (!focused) return false;
    const FocusTarget current = *focused;
    const float page = current.clip ? std::max(current.clip->y1 - current.clip->y0, 1.0f) : 400.0f;
    const float goal_y = centre_y(current) + page * sign;
    const FocusTarget* best = nullptr;
    float best_score = std::numeric_limits<float>::infinity();
    for (const FocusTarget& t : data.previous_targets) {
        if (t.scope != current.scope || t.widget == current.widget || !((centre_y(t) - centre_y(current)) * sign > 0)) continue;
        const float score = std::abs(centre_x(t) - centre_x(current)) * 0.01f + std::abs(centre_y(t) - goal_y);
        if (score < best_score) {
            best = &t;
            best_score = score;
        }
    }
    if (!best) return false;
    focus_set(data, best->widget);
    return true;
}

bool update_ui_focus(FocusData& data, bool last) {
    std::vector<std::uint64_t> order = focus_order(data.previous_targets, scope_for_first_focus(data));
    if (order.empty()) order = focus_order_all(data);
    if (order.empty()) return false;
    focus_set(data, last ? order.back() : order.front());
    return true;
}

std::vector<std::uint64_t> focus_group_order(const FocusData& data) {
    const FocusTarget* focused = find_target(data.previous_targets, data.focused_widget);
    if (!focused) return {};
    std::vector<std::uint64_t> order = focus_order(data.previous_targets, focused->scope);
    if (focused->group != 0)
        std::erase_if(order, [&](std::uint64_t id) {
            const FocusTarget* t = find_target(data.previous_targets, id);
            return !t || t->group != focused->group;
        });
    return order;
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
