#include "ui/widget/tab.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "ui/anchor.h"
#include "ui/draw.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr std::uint8_t kLabelSize = 6;
constexpr float kLabelHeight = 18;  // line height of font size 6
constexpr std::uint32_t kDecrease = kNamedKeyBase + key::Smaller, kIncrease = kNamedKeyBase + key::Larger;

struct TabPlace {
    float x = 0, w = 0;
};

std::vector<TabPlace> place_tabs(std::span<const float> natural, const Rect& rect) {
    const std::vector<float> widths = tab_widths(natural, rect.w);
    std::vector<TabPlace> places;
    float x = rect.x;
    for (const float w : widths) {
        places.push_back({x, w});
        x += w;
    }
    return places;
}

// The tab under a pointer at (x, y), if any.
std::optional<std::uint32_t> tab_at(const std::vector<TabPlace>& places, const Rect& rect, float x, float y) {
    if (y < rect.y || y > rect.y + rect.h) return std::nullopt;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (x >= places[i].x && x < places[i].x + places[i].w) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

struct PointerOutcome {
    std::optional<std::uint32_t> clicked;
    std::array<std::optional<std::uint32_t>, 2> hovered;
};

PointerOutcome pointer_input(TabStripState& state, UiContext& ctx, const std::vector<TabPlace>& places, const Rect& rect) {
    PointerOutcome out;
    for (const TaggedSample& tagged : ctx_pointers(ctx)) {
        const PointerSample& p = tagged.sample;
        TabStripState::Press& press = state.presses[tagged.slot];
        const auto under = p.is_present ? tab_at(places, rect, p.x, p.y) : std::nullopt;
        out.hovered[tagged.slot] = under;
        if (p.is_pressed() && under) press = {true, *under};
        if (p.is_released()) {
            if (press.is_pressed && under && *under == press.tab) out.clicked = *under;
            press = {};
        }
    }
    return out;
}

// The selection after this frame's focus keys, wrapping around.
std::uint32_t apply_focus_keys(std::span<const KeyEvent> events, std::uint32_t selected, std::uint32_t count) {
    for (const KeyEvent& event : events) {
        if (event.code == kDecrease) selected = (selected + count - 1) % count;
        else if (event.code == kIncrease) selected = (selected + 1) % count;
    }
    return selected;
}

void move_pill(TabStripState& state, Instant now, std::uint32_t selected, const TabPlace& tab) {
    const auto set = [&](Tween& tween, float value, bool animate) {
        if (!animate) {
            tween = {.start = now, .duration = Duration{0}, .from = value, .to = value};
            return;
        }
        if (tween.to == value) return;
        tween = {.start = now, .duration = std::chrono::milliseconds(state.duration_ms), .from = tween_value(tween, now),
                 .to = value, .easing = Easing::BackOut};
        redraw_deadline_extend(now + std::chrono::milliseconds(state.duration_ms));
    };
    if (!state.has_target_x || !state.has_target_w) {
        set(state.pill_x, tab.x, false);
        set(state.pill_w, tab.w, false);
    } else if (state.has_previous && state.previous == selected) {
        if (state.target_x != tab.x || state.target_w != tab.w) {  // the layout changed: jump with it
            set(state.pill_x, tab.x, false);
            set(state.pill_w, tab.w, false);
        }
    } else {
        set(state.pill_x, tab.x, true);
        set(state.pill_w, tab.w, true);
    }
    state.has_previous = true;
    state.previous = selected;
    state.has_target_x = state.has_target_w = true;
    state.target_x = tab.x;
    state.target_w = tab.w;
}

}  // namespace

std::vector<float> tab_widths(std::span<const float> natural, float width) {
    const std::size_t n = natural.size();
    std::vector<float> widths(n, 0.0f);
    if (n == 0) return widths;
    const float share = width / static_cast<float>(n);
    if (std::all_of(natural.begin(), natural.end(), [&](float w) { return w <= share; })) {
        std::fill(widths.begin(), widths.end(), share);
        return widths;
    }
    const float sum = std::accumulate(natural.begin(), natural.end(), 0.0f);
    if (width <= sum) {
        for (std::size_t i = 0; i < n; ++i) widths[i] = natural[i] * width / sum;
        return widths;
    }
    std::vector<bool> fixed(n, false);
    float rest = share;
    for (bool changed = true; changed;) {
        changed = false;
        float fixed_sum = 0;
        std::size_t free_count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (fixed[i]) fixed_sum += natural[i];
            else ++free_count;
        }
        rest = (width - fixed_sum) / static_cast<float>(std::max<std::size_t>(1, free_count));
        for (std::size_t i = 0; i < n; ++i)
            if (!fixed[i] && natural[i] > rest) fixed[i] = changed = true;
    }
    for (std::size_t i = 0; i < n; ++i) widths[i] = fixed[i] ? natural[i] : rest;
    return widths;
}

TabStripResult tab_strip_draw(TabStripState& state, UiContext& ctx, Instant now, const TabStripOptions& options) {
    const auto count = static_cast<std::uint32_t>(options.tabs.size());
    if (count == 0) {
        state.presses = {};
        return {options.selected, false};
    }
    const Rect& rect = options.rect;
    std::vector<std::string> labels;
    std::vector<float> natural;
    for (const std::string_view key : options.tabs) {
        labels.push_back(i18n::tr(key).str());
        natural.push_back(ctx_measure_text(ctx, kLabelSize, labels.back()) + 2 * (state.padding + state.inset));
    }
    const std::vector<TabPlace> places = place_tabs(natural, rect);
    const float inner_h = std::max(0.0f, rect.h - 2 * state.inset);
    const float radius = std::min(8.0f, inner_h / 2);

    std::uint32_t selected = options.selected;
    PointerOutcome pointers;
    if (!options.is_disabled) {
        pointers = pointer_input(state, ctx, places, rect);
        if (pointers.clicked) selected = *pointers.clicked;
        const FocusResponse focus = ctx_focus_target(ctx, state.widget, rect, radius, {1, 0, 0, 0});
        selected = apply_focus_keys(focus.key_events, selected, count);
        if (focus.is_focused) {
            const TabPlace& tab = places[std::min(selected, count - 1)];
            ctx.focus_ring.rect = {tab.x + state.inset + ctx_group(ctx).x_offset, rect.y + state.inset,
                                   std::max(tab.w - 2 * state.inset, 0.0f), inner_h};
        }
    }
    const std::uint32_t shown = std::min(selected, count - 1);
    move_pill(state, now, shown, places[shown]);

    for (std::uint32_t i = 0; i < count; ++i) {
        const TabPlace& tab = places[i];
        const Rect tab_rect{tab.x, rect.y, tab.w, rect.h};
        if (ctx.anchors.output_path) anchor_record(ctx.anchors, options.tabs[i], ctx_screen_rect(ctx, tab_rect));
        const bool is_hovered = (pointers.hovered[0] == i || pointers.hovered[1] == i ||
                                 (state.presses[0].is_pressed && state.presses[0].tab == i) ||
                                 (state.presses[1].is_pressed && state.presses[1].tab == i));
        if (is_hovered && i != shown && !options.is_disabled)
            ctx_fill_rect(ctx, {tab.x + state.inset, rect.y + state.inset, std::max(tab.w - 2 * state.inset, 0.0f), inner_h},
                          state.hover_fill, radius, 0.5f);
        const float text_w = ctx_measure_text(ctx, kLabelSize, labels[i]);
        const Rgba colour = options.is_disabled ? state.label_disabled : i == shown ? state.label_selected : state.label;
        ctx_draw_text(ctx, tab.x + (tab.w - text_w) / 2, rect.y + (rect.h - kLabelHeight) / 2 - 3.857143f + 1.62f, kLabelSize,
                      colour, labels[i]);
    }
    ctx_fill_rect(ctx, {rect.x, rect.y + rect.h - state.separator_thickness, rect.w, state.separator_thickness},
                  state.separator, 0, 0);
    const float px = tween_value(state.pill_x, now), pw = tween_value(state.pill_w, now);
    const float left = std::max(rect.x + state.inset, px + state.inset);
    const float right = std::min(rect.x + rect.w - state.inset, px + pw - state.inset);
    if (right > left) ctx_fill_rect(ctx, {left, rect.y + state.inset, right - left, inner_h}, state.pill, radius, 0.5f);
    return {selected, selected != options.selected};
}

}  // namespace nuvra::ui
