#include "ui/scroll.h"

#include <algorithm>

#include "ui/draw.h"
#include "ui/pointer.h"

namespace nuvra::ui {
namespace {

constexpr float kBarWidth = 8;
constexpr float kBarInset = 3;
constexpr float kMinThumb = 24;
constexpr float kFocusMargin = 8;
constexpr auto kDoublePress = std::chrono::milliseconds(500);
constexpr std::uint8_t kResizeCursor = 0;

void take_wheel(ScrollState& state, UiContext& ctx, const ScrollParams& p, bool scrolls) {
    if (!scrolls || p.is_inactive || ctx.flags.wheel_consumed) return;
    const PointerSample s = ctx_pointer(ctx, 0);
    if (!s.is_present || !contains(p.viewport, s.x, s.y) || ctx.wheel_delta == 0) return;
    state.offset -= ctx.wheel_delta * p.wheel_step;
    ctx.flags.wheel_consumed = true;
}

void start_thumb_drag(ScrollState& state, UiContext& ctx, const Rect& thumb) {
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& s = tagged.sample;
        if (!s.is_present || !s.is_pressed() || !contains(thumb, s.x, s.y)) continue;
        state.dragging_slot = tagged.slot;
        state.grab_y = s.y;
        state.grab_offset = state.offset;
        return;
    }
}

// Brings the target focused this frame into the viewport with an 8-pixel margin, its top first.
void scroll_focus_into_view(ScrollState& state, const UiContext& ctx, const Rect& v) {
    const FocusData& focus = ctx.focus;
    if (!focus.moved || focus.focused_widget == 0) return;
    const auto it = std::find_if(focus.previous_targets.begin(), focus.previous_targets.end(),
                                 [&](const FocusTarget& t) { return t.widget == focus.focused_widget; });
    if (it == focus.previous_targets.end() || !it->clip) return;
    const float vx = v.x + ctx_group(ctx).x_offset;
    const Corners& c = *it->clip;
    if (c.x0 < vx - 1 || c.y0 < v.y - 1 || c.x1 > vx + v.w + 1 || c.y1 > v.y + v.h + 1) return;
    const float top = v.y + kFocusMargin, bottom = v.y + v.h - kFocusMargin;
    const Rect& t = it->rect;
    if (t.y < top)
        state.offset -= top - t.y;
    else if (t.y + t.h > bottom)
        state.offset += std::min(t.y + t.h - bottom, t.y - top);
}

}  // namespace

ScrollOutput scroll_area(ScrollState& state, UiContext& ctx, const ScrollParams& p) {
    const Rect& v = p.viewport;
    const float c = p.content_height;
    const float max_offset = std::max(c - v.h, 0.0f);
    ScrollOutput out;
    out.scrolls = max_offset > 0;

    take_wheel(state, ctx, p, out.scrolls);

    out.track_height = std::max(v.h - 2 * kBarInset, 0.0f);
    const float share = c <= 0 ? 1.0f : std::clamp(v.h / c, 0.0f, 1.0f);
    out.thumb_height = std::min(std::max(share * out.track_height, kMinThumb), out.track_height);
    const float travel = std::max(out.track_height - out.thumb_height, 0.0f);
    out.bar_x = v.x + v.w - kBarInset - kBarWidth;
    out.track_top = v.y + kBarInset;
    const auto thumb_top = [&] {
        return out.scrolls ? std::clamp(state.offset / max_offset, 0.0f, 1.0f) * travel + out.track_top
                           : out.track_top;
    };

    if (out.scrolls && !p.is_inactive) {
        const Rect thumb{out.bar_x, thumb_top(), kBarWidth, out.thumb_height};
        out.is_thumb_hovered = ctx_is_hovered(ctx, thumb);
        if (state.dragging_slot == kNoSlot) start_thumb_drag(state, ctx, thumb);
    }

    bool is_dragging = false;
    if (state.dragging_slot != kNoSlot) {
        const PointerSample s = ctx_pointer(ctx, state.dragging_slot);
        if (s.is_held()) {
            is_dragging = true;
            if (out.scrolls && travel > 0) state.offset = state.grab_offset + (s.y - state.grab_y) * max_offset / travel;
        } else {
            state.dragging_slot = kNoSlot;
        }
    }
    if (!is_dragging) scroll_focus_into_view(state, ctx, v);

    state.offset = std::clamp(state.offset, 0.0f, max_offset);
    out.offset = state.offset;
    out.thumb_top = thumb_top();
    out.content_width = out.scrolls ? std::max(v.w - 14, 0.0f) : v.w;
    out.dragging_slot = state.dragging_slot;
    return out;
}

ResizeHandleResponse resize_handle(ResizeHandleState& state, UiContext& ctx, Instant now,
                                   const ResizeHandleParams& p) {
    ctx_add_interest_rect(ctx, {p.x - 4 + ctx_group(ctx).x_offset, p.y, 8, p.height});
    const Rect strip{p.x - 4, p.y, 8, p.height};
    const float max = std::max(p.min, p.max);
    ResizeHandleResponse response{.value = p.value};
    bool is_hovered = false;

    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& s = tagged.sample;
        if (state.dragging_slot == tagged.slot) {
            if (s.is_released() || !s.is_held()) {
                state.dragging_slot = kNoSlot;
                continue;
            }
            if (!s.is_present) continue;
            const float moved = s.x - state.grab_x;
            response.value = std::clamp(p.grows_right ? state.grab_value + moved : state.grab_value - moved, p.min, max);
            response.is_dragging = true;
            if (response.value != state.grab_value) state.last_press.reset();  // a drag is no double press
            ctx_take_pointer(ctx, tagged.slot);
        } else if (s.is_present && contains(strip, s.x, s.y)) {
            is_hovered = true;
            if (!s.is_pressed()) continue;
            ctx_take_pointer(ctx, tagged.slot);
            if (state.last_press && now - *state.last_press <= kDoublePress) {
                response.is_reset_requested = true;
                state.last_press.reset();
            } else {
                state.last_press = now;
                state.grab_x = s.x;
                state.dragging_slot = tagged.slot;
                state.grab_value = p.value;
            }
        }
    }

    state.is_active = is_hovered || response.is_dragging || response.is_reset_requested;
    if (state.is_active) ctx_request_cursor(ctx, kResizeCursor);
    return response;
}

void resize_handle_indicator(bool is_active, UiContext& ctx, const ResizeHandleParams& p) {
    if (!is_active) return;
    const float d = std::max(std::min(p.indicator_inset, p.height / 2), 0.0f);
    const float c = p.height - 2 * d;
    const Rect line{p.x - 1, p.y + d, 2, c};
    const float fade = std::min(c / 2, 40.0f);
    if (p.indicator_inset > 0 && fade > 0) {
        ctx_fill_gradient_rect(
            ctx, line,
            {.p0 = 0, .p1 = fade, .p2 = c - fade, .p3 = c, .start = kAccent.with_alpha(0), .middle = kAccent,
             .end = kAccent.with_alpha(0)},
            true, 0);
    } else {
        ctx_fill_rect(ctx, line, kAccent, 0, 0.5f);
    }
}

}  // namespace nuvra::ui
