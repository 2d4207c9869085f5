#include "ui/pointer.h"

#include <algorithm>

namespace nuvra::ui {
namespace {

constexpr std::uint32_t kReleasedByte = 0x00FF0000u;

bool inside_any(const std::vector<Rect>& rects, float x, float y) {
    return std::any_of(rects.begin(), rects.end(), [&](const Rect& r) { return contains(r, x, y); });
}

bool blocked_above(const std::vector<BlockingRect>& rects, float x, float y, std::uint8_t layer) {
    return std::any_of(rects.begin(), rects.end(),
                       [&](const BlockingRect& b) { return b.layer > layer && contains(b.rect, x, y); });
}

PointerSample full(const PointerSlot& s) { return {s.is_present, s.x, s.y, s.flags}; }
PointerSample hidden(const PointerSlot& s) { return {false, s.x, s.y, s.flags & kReleasedByte}; }
PointerSample without_buttons(const PointerSlot& s) { return {true, s.x, s.y, 0}; }

PointerSample see(const UiContext& ctx, const PointerSlot& s, std::optional<Corners> clip, std::uint8_t layer) {
    const HitRects& hits = ctx.hits;
    // Outside every box that owns a popup: buttons pressed there must not reach lower elements
    // while last frame's popup is still open.
    const bool is_outside_owners =
        hits.previous_modal_record.is_present && s.is_present && !inside_any(hits.previous_modal, s.x, s.y);

    if (!ctx_group(ctx).is_interactive) return {};
    if (s.is_present && inside_any(hits.popups, s.x, s.y)) return hidden(s);
    if (s.is_present &&
        (blocked_above(hits.blocking, s.x, s.y, layer) || blocked_above(hits.previous_blocking, s.x, s.y, layer)))
        return hidden(s);
    if (clip && s.is_present && (s.x < clip->x0 || s.y < clip->y0 || s.x > clip->x1 || s.y > clip->y1))
        return hidden(s);
    if (hits.previous_modal_record.is_present) {
        if (s.is_present && contains(hits.previous_modal_record.rect, s.x, s.y)) return {};
        if (s.flags & (pointer_flag::Pressed | pointer_flag::Held))
            return is_outside_owners ? without_buttons(s) : full(s);
        if ((s.flags & pointer_flag::Released) && is_outside_owners) return without_buttons(s);
    }
    return full(s);
}

std::optional<Corners> clip_in_force(const UiContext& ctx) {
    if (const ClipEntry* entry = ctx_clip_in_force(ctx)) return entry->clip;
    return std::nullopt;
}

bool slot_inside(const UiContext& ctx, std::uint8_t slot, const Rect& rect) {
    const PointerSample s = ctx_pointer(ctx, slot);
    return s.is_present && contains(rect, s.x, s.y);
}

}  // namespace

PointerSample ctx_pointer_on_layer(const UiContext& ctx, std::uint8_t slot, std::optional<Corners> clip,
                                   std::uint8_t layer) {
    if (slot > 1 || ctx.flags.pointer_taken[slot]) return {};
    PointerSample sample = see(ctx, ctx.pointers[slot], clip, layer);
    sample.x -= ctx_group(ctx).x_offset;
    return sample;
}

PointerSample ctx_pointer(const UiContext& ctx, std::uint8_t slot) {
    return ctx_pointer_on_layer(ctx, slot, clip_in_force(ctx), ctx_current_layer(ctx));
}

std::array<TaggedSample, 2> ctx_pointers(const UiContext& ctx) {
    return {TaggedSample{0, ctx_pointer(ctx, 0)}, TaggedSample{1, ctx_pointer(ctx, 1)}};
}

bool ctx_is_hovered(const UiContext& ctx, Rect rect) { return slot_inside(ctx, 0, rect) || slot_inside(ctx, 1, rect); }

bool ctx_hover_claim(UiContext& ctx, Rect rect) {
    bool any = false;
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        if (!slot_inside(ctx, slot, rect)) continue;
        ctx.flags.pointer_over_ui[slot] = true;
        any = true;
    }
    return any;
}

bool ctx_clicked_outside(const UiContext& ctx, Rect rect, std::optional<Rect> second) {
    const float xo = ctx_group(ctx).x_offset;
    rect.x += xo;
    if (second) second->x += xo;
    const auto inside_given = [&](const PointerSlot& s) {
        return contains(rect, s.x, s.y) || (second && contains(*second, s.x, s.y));
    };
    const PointerSlot& first = ctx.pointers[0];
    if ((first.flags & pointer_flag::Pressed) && first.is_present && !inside_given(first) &&
        inside_any(ctx.hits.previous_modal, first.x, first.y))
        return true;
    const PointerSlot& other = ctx.pointers[1];
    if ((other.flags & pointer_flag::Pressed) && other.is_present) {
        if (inside_given(other)) return false;
        return inside_any(ctx.hits.previous_modal, other.x, other.y);
    }
    return false;
}

void ctx_take_pointer(UiContext& ctx, std::uint8_t slot) {
    if (slot < 2) ctx.flags.pointer_taken[slot] = true;
}

ClickResult click_in_rect(UiContext& ctx, Rect rect, bool is_enabled, std::array<bool, 2>& armed) {
    ClickResult result{.is_hovered = is_enabled && ctx_hover_claim(ctx, rect)};
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& s = tagged.sample;
        if (!s.is_present) continue;
        bool& is_armed = armed[tagged.slot];
        if (!is_enabled || !contains(rect, s.x, s.y)) {
            if (s.is_released()) is_armed = false;
            continue;
        }
        if (s.is_pressed()) {
            is_armed = true;
            ctx_take_pointer(ctx, tagged.slot);
        }
        if (s.is_released()) {
            if (is_armed) {
                result.is_clicked = true;
                ctx_take_pointer(ctx, tagged.slot);
            }
            is_armed = false;
        } else if (s.is_held() && is_armed) {
            ctx_take_pointer(ctx, tagged.slot);
        }
    }
    return result;
}

}  // namespace nuvra::ui
