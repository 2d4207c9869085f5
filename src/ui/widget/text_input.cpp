#include "ui/widget/text_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/utf8.h"
#include "ui/draw.h"
#include "ui/pointer.h"

namespace nuvra::ui {
namespace {

constexpr auto kBlink = std::chrono::milliseconds(530);
constexpr std::uint8_t kNoDrag = 2;
constexpr Rgba kAccentSelection{0, 212.0f / 255, 1, 0.3f};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::uint64_t prev_char(std::string_view text, std::uint64_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && is_continuation(text[at])) --at;
    return at;
}

std::uint64_t next_char(std::string_view text, std::uint64_t at) {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && is_continuation(text[at])) ++at;
    return at;
}

bool is_boundary(std::string_view text, std::uint64_t at) {
    return at == 0 || at == text.size() || (at < text.size() && !is_continuation(text[at]));
}

bool is_word_byte(char byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

std::uint64_t word_left(std::string_view text, std::uint64_t at) {
    while (at > 0 && !is_word_byte(text[at - 1])) --at;
    while (at > 0 && is_word_byte(text[at - 1])) --at;
    return at;
}

std::uint64_t word_right(std::string_view text, std::uint64_t at) {
    while (at < text.size() && is_word_byte(text[at])) ++at;
    while (at < text.size() && !is_word_byte(text[at])) ++at;
    return at;
}

void show_caret(TextInputState& state, Instant now) {
    state.caret_phase = true;
    state.caret_opacity = {.start = now, .duration = Duration{0}, .from = 1, .to = 1};
    state.next_blink = now + kBlink;
}

// The stop with the largest offset not above `offset` (none: index of no stop).
const CaretStop* stop_at(const std::vector<CaretStop>& stops, std::uint64_t offset) {
    auto it = std::upper_bound(stops.begin(), stops.end(), offset,
                               [](std::uint64_t o, const CaretStop& s) { return o < s.offset; });
    if (it == stops.begin()) return nullptr;
    return &*(it - 1);
}

float stop_x(const std::vector<CaretStop>& stops, std::uint64_t offset) {
    const CaretStop* s = stop_at(stops, offset);
    return s ? s->x : 0.0f;
}

std::uint64_t nearest_stop(const TextInputState& state, float pointer_x, float left) {
    const auto& stops = state.stops;
    if (stops.empty()) return 0;
    const float p = std::max(pointer_x - left + state.scroll, 0.0f);
    auto it = std::lower_bound(stops.begin(), stops.end(), p, [](const CaretStop& s, float x) { return s.x < x; });
    if (it == stops.begin()) return it->offset;
    if (it == stops.end()) return stops.back().offset;
    const CaretStop& before = *(it - 1);
    return (p - before.x <= it->x - p) ? before.offset : it->offset;
}

void delete_range(TextInputState& state, std::uint64_t a, std::uint64_t b) {
    if (a > b) std::swap(a, b);
    if (a < b) {
        state.text.erase(a, b - a);
        state.is_layout_dirty = true;
    }
    state.caret = a;
    state.anchor.reset();
}

bool has_selection(const TextInputState& state) { return state.anchor && *state.anchor != state.caret; }

void apply_event(TextInputState& state, UiContext& ctx, Instant now, const TextEditEvent& event,
                 TextInputResponse& response) {
    using Kind = TextEditEvent::Kind;
    std::string_view text = state.text;
    if ((event.kind == Kind::Copy || event.kind == Kind::Cut) && !state.is_masked && has_selection(state)) {
        const std::uint64_t a = std::min(*state.anchor, state.caret), b = std::max(*state.anchor, state.caret);
        if (is_boundary(text, a) && is_boundary(text, b) && b <= text.size())
            ctx.clipboard_out = std::string(text.substr(a, b - a));
    }
    const auto move = [&](bool shift, std::uint64_t to) {
        if (!shift) state.anchor.reset();
        else if (!state.anchor) state.anchor = state.caret;
        state.caret = to;
        show_caret(state, now);
    };
    switch (event.kind) {
        case Kind::Char: {
            std::string encoded;
            utf8::append(encoded, event.character);
            text_input_insert(state, encoded);
            break;
        }
        case Kind::Insert: text_input_insert(state, event.text); break;
        case Kind::Backspace:
            if (has_selection(state)) delete_range(state, *state.anchor, state.caret);
            else delete_range(state, prev_char(text, state.caret), state.caret);
            break;
        case Kind::Delete:
            if (has_selection(state)) delete_range(state, *state.anchor, state.caret);
            else delete_range(state, state.caret, next_char(text, state.caret));
            break;
        case Kind::Cut:
            if (has_selection(state)) delete_range(state, *state.anchor, state.caret);
            else state.anchor.reset();
            break;
        case Kind::Left:
            move(event.shift, event.word ? word_left(text, state.caret) : prev_char(text, state.caret));
            break;
        case Kind::Right:
            move(event.shift, event.word ? word_right(text, state.caret) : next_char(text, state.caret));
            break;
        case Kind::Home: move(event.shift, 0); break;
        case Kind::End: move(event.shift, text.size()); break;
        case Kind::SelectAll:
            state.anchor = 0;
            state.caret = text.size();
            break;
        case Kind::Submit: response.is_submitted = true; break;
        case Kind::Copy:
        case Kind::Up:
        case Kind::Down: break;
    }
}

}  // namespace

std::string text_sanitize(std::string_view text, std::uint64_t budget) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = utf8::next_code_point(text, i);
        if (c < 32 || (c >= 127 && c <= 159)) continue;
        std::string encoded;
        utf8::append(encoded, c);
        if (out.size() + encoded.size() > budget) break;
        out += encoded;
    }
    return out;
}

void text_input_set(TextInputState& state, std::string_view text) {
    state.text = text_sanitize(text, state.max_length);
    state.caret = state.text.size();
    state.anchor.reset();
    state.is_layout_dirty = true;
}

void text_input_insert(TextInputState& state, std::string_view text) {
    if (has_selection(state)) delete_range(state, *state.anchor, state.caret);
    state.anchor.reset();
    const std::uint64_t budget = state.max_length > state.text.size() ? state.max_length - state.text.size() : 0;
    const std::string clean = text_sanitize(text, budget);
    if (clean.empty()) return;
    state.text.insert(state.caret, clean);
    state.caret += clean.size();
    state.is_layout_dirty = true;
}

std::string text_input_display_text(const TextInputState& state, std::uint64_t start, std::uint64_t end) {
    end = std::min<std::uint64_t>(end, state.text.size());
    if (start >= end) return {};
    if (!state.is_masked) return state.text.substr(start, end - start);
    std::string out;
    for (std::uint64_t i = start; i < end; ++i)
        if (!is_continuation(state.text[i])) out += "\u2022";
    return out;
}

void text_input_relayout(TextInputState& state, UiContext& ctx) {
    if (!state.is_layout_dirty) return;
    if (!state.is_masked) {
        state.stops = text_caret_stops(ctx, state.text);
    } else {
        std::vector<std::uint64_t> starts;  // byte offset of each character
        for (std::uint64_t i = 0; i < state.text.size(); ++i)
            if (!is_continuation(state.text[i])) starts.push_back(i);
        state.stops = text_caret_stops(ctx, text_input_display_text(state, 0, state.text.size()));
        for (CaretStop& stop : state.stops) {
            const std::uint64_t k = stop.offset / 3;
            stop.offset = k < starts.size() ? starts[k] : state.text.size();
        }
    }
    state.is_layout_dirty = false;
}

void text_input_focus(TextInputState& state, Instant now) {
    state.is_focused = true;
    show_caret(state, now);
}

void text_input_unfocus(TextInputState& state) {
    state.is_focused = false;
    state.caret_phase = false;
    state.caret_opacity = {.start = {}, .duration = Duration{0}, .from = 0, .to = 0};
    state.anchor.reset();
    state.drag_slot = kNoDrag;
}

void text_input_preset(TextInputState& state, std::string_view text, Instant now) {
    state.text = text_sanitize(text, state.max_length);
    state.anchor = 0;
    state.caret = state.text.size();
    state.is_layout_dirty = true;
    if (!state.is_focused) text_input_focus(state, now);
}

namespace {

// The field's text column: after the padding and the icon, before the owner's reserve.
struct FieldGeometry {
    Rect rect;
    float left = 0, width = 0, right = 0;
};

FieldGeometry measure_field(const TextInputParams& params) {
    const Rect r = params.rect;
    const float icon_width = params.icon != kNoIcon ? 28.0f : 0.0f;
    FieldGeometry g{.rect = r, .left = r.x + 12 + icon_width};
    g.width = std::max(r.w - 24 - icon_width - params.right_reserve, 1.0f);
    g.right = g.left + g.width;
    return g;
}

void gain_focus(TextInputState& state, TextInputResponse& response, Instant now) {
    text_input_focus(state, now);
    response.is_focus_gained = true;
}

// A press in the field focuses it and puts the caret (and the selection's anchor) at the nearest
// stop, starting a drag; a press elsewhere, or one another widget took, unfocuses it.
void handle_presses(TextInputState& state, UiContext& ctx, TextInputResponse& response, const TextInputParams& params,
                    const FieldGeometry& g, Instant now) {
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        const PointerSample p = ctx_pointer(ctx, slot);
        const bool is_inside = p.is_present && contains(g.rect, p.x, p.y);
        if (!params.is_disabled && is_inside && p.is_pressed()) {
            ctx_take_pointer(ctx, slot);
            ctx.focus.pointer_owner = state.widget;
            if (!state.is_focused) gain_focus(state, response, now);
            state.caret = nearest_stop(state, p.x, g.left);
            state.anchor = state.caret;
            state.drag_slot = slot;
            show_caret(state, now);
        } else if (state.is_focused) {
            const bool pressed_outside = p.is_present && p.is_pressed() && (!is_inside || params.is_disabled);
            const bool owner_elsewhere = ctx.focus.pointer_owner != 0 && ctx.focus.pointer_owner != state.widget;
            if (pressed_outside || owner_elsewhere) text_input_unfocus(state);
        }
    }
}

// The navigation focus: gaining it focuses the field; losing it to another widget unfocuses it,
// else the field asks to keep the keys.
void follow_navigation_focus(TextInputState& state, UiContext& ctx, TextInputResponse& response, Rect r, Instant now) {
    const FocusResponse nav = ctx_focus_target(ctx, state.widget, r, 8, {}, FocusKind::TextField);
    if (nav.is_focused && !state.is_focused) {
        gain_focus(state, response, now);
    } else if (state.is_focused && !nav.is_focused) {
        const std::uint64_t other = ctx.focus.focused_widget;
        const bool is_other = other != 0 && other != state.widget;
        if ((state.was_navigation_focused && is_other) || (ctx.focus.widget_changed && is_other))
            text_input_unfocus(state);
        else
            ctx.focus.request = state.widget;
    }
    state.was_navigation_focused = nav.is_focused;
}

// The selection drag: the caret follows the pointer, a character at a time beyond either end.
void follow_drag(TextInputState& state, UiContext& ctx, const FieldGeometry& g, bool is_disabled, Instant now) {
    const PointerSample p = ctx_pointer(ctx, state.drag_slot);
    if (!is_disabled && p.is_held()) {
        ctx_take_pointer(ctx, state.drag_slot);
        if (p.is_present) {
            if (p.x < g.left) state.caret = prev_char(state.text, state.caret);
            else if (p.x > g.right) state.caret = next_char(state.text, state.caret);
            else state.caret = nearest_stop(state, p.x, g.left);
        }
        show_caret(state, now);
    }
    if (p.is_released()) state.drag_slot = kNoDrag;
}

// Keeps the caret 8 pixels inside the visible column, never scrolling past the text's end.
void scroll_to_caret(TextInputState& state, float caret_x, float width) {
    const float text_width = state.stops.empty() ? 0.0f : state.stops.back().x;
    if (caret_x < state.scroll + 8) state.scroll = std::max(caret_x - 8, 0.0f);
    else if (caret_x > state.scroll + width - 8) state.scroll = caret_x - width + 8;
    state.scroll = std::min(state.scroll, std::max(text_width - width + 8, 0.0f));
}

// The focused caret blinks every 530 ms with a 120 ms fade; a new field starts shown or hidden.
void blink_caret(TextInputState& state, Instant now) {
    if (state.is_focused && now >= state.next_blink) {
        state.caret_phase = !state.caret_phase;
        const float target = state.caret_phase ? 1.0f : 0.0f;
        if (state.caret_opacity.to != target) {
            state.caret_opacity = {.start = now,
                                   .duration = std::chrono::milliseconds(120),
                                   .from = tween_value(state.caret_opacity, now),
                                   .to = target,
                                   .easing = Easing::Smoothstep};
            redraw_deadline_extend(now + std::chrono::milliseconds(120));
        }
        state.next_blink = now + kBlink;
    }
    if (!state.is_initialised) {
        const float o = state.is_focused ? 1.0f : 0.0f;
        state.caret_opacity = {.start = now, .duration = Duration{0}, .from = o, .to = o};
        state.is_initialised = true;
    }
}

// The box (an error or focus border), the icon and, while empty and unfocused, the placeholder.
void draw_box(UiContext& ctx, const TextInputState& state, const TextInputParams& params, const FieldGeometry& g,
              bool is_hovered, bool is_caret_shown, float text_y) {
    const Rect r = g.rect;
    const bool is_disabled = params.is_disabled;
    const Rgba fill = is_disabled ? Rgba{96.0f / 255, 96.0f / 255, 96.0f / 255, 0.03f}
                      : (is_hovered && !is_caret_shown) ? Rgba{0, 0, 0, 0.4f}
                                                        : Rgba{0, 0, 0, 0.5f};
    if (params.is_invalid && !is_disabled)
        ctx_fill_rect_bordered(ctx, r, fill, {{1, 138.0f / 255, 138.0f / 255, 0.95f}, 1.5f}, 8, 0.5f);
    else if (is_caret_shown && !is_disabled)
        ctx_fill_rect_bordered(ctx, r, fill, {{0, 212.0f / 255, 1, 0.55f}, 1.5f}, 8, 0.5f);
    else
        ctx_fill_rect(ctx, r, fill, 8, 0.5f);
    if (params.icon != kNoIcon)
        ctx_draw_icon(ctx, {r.x + 12, r.y + (r.h - 20) / 2, 20, 20}, static_cast<std::int32_t>(params.icon),
                      is_disabled ? Rgba{1, 1, 1, 0.25f} : Rgba{1, 1, 1, 0.7f});
    if (state.text.empty() && !is_caret_shown)
        ctx_draw_text_clipped(ctx, g.left, text_y, 4, {1, 1, 1, 0.7f}, params.placeholder, {g.left, r.y, g.width, r.h});
}

// The selection behind the text, clipped to the column.
void draw_selection(UiContext& ctx, const TextInputState& state, const FieldGeometry& g) {
    const std::uint64_t lo = std::min(*state.anchor, state.caret), hi = std::max(*state.anchor, state.caret);
    const float a = stop_x(state.stops, lo), b = g.left + stop_x(state.stops, hi);
    const float sel_right = std::min(b - state.scroll, g.right);
    const float sel_left = std::max(a + g.left - state.scroll, g.left);
    if (sel_right > sel_left)
        ctx_fill_rect(ctx, {sel_left, g.rect.y + 4, sel_right - sel_left, g.rect.h - 8}, kAccentSelection, 2, 0.5f);
}

// The visible part of the (displayed) text: from the last stop scrolled past to the first stop
// beyond the column.
void draw_visible_text(UiContext& ctx, const TextInputState& state, const FieldGeometry& g, float text_y) {
    std::uint64_t start = 0;
    float start_x = 0;
    std::uint64_t end = state.text.size();
    for (const CaretStop& stop : state.stops) {
        if (stop.x <= state.scroll) start = stop.offset, start_x = stop.x;
        if (stop.x >= state.scroll + g.width) {
            end = stop.offset;
            break;
        }
    }
    ctx_draw_text_clipped(ctx, g.left + start_x - state.scroll, text_y, 4, {1, 1, 1, 0.95f},
                          text_input_display_text(state, start, end), {g.left, g.rect.y, g.width, g.rect.h});
}

// The caret: its place for the input method (kept within the column) and, while visible, the bar.
void draw_caret(UiContext& ctx, const TextInputState& state, const FieldGeometry& g, float caret_x, Instant now) {
    const Rect r = g.rect;
    const float cx = g.left + caret_x - state.scroll;
    const float x_offset = ctx_group(ctx).x_offset;
    ctx.caret = {.is_present = true,
                 .rect = {(std::clamp(cx, g.left, g.right) + x_offset) * ctx.scale + ctx.offset_x,
                          r.y * ctx.scale + ctx.offset_y, 1.5f * ctx.scale, r.h * ctx.scale}};
    const float opacity = std::clamp(tween_value(state.caret_opacity, now), 0.0f, 1.0f);
    if (g.left <= cx && cx <= g.right && opacity > 0.01f)
        ctx_fill_rect(ctx, {cx, r.y + 5, 1.5f, r.h - 10}, kAccent.with_alpha(opacity), 1, 0.5f);
}

}  // namespace

TextInputResponse text_input_draw(TextInputState& state, UiContext& ctx, Instant now, const TextInputParams& params) {
    TextInputResponse response;
    const FieldGeometry g = measure_field(params);
    const Rect r = g.rect;
    const bool is_disabled = params.is_disabled;
    text_input_relayout(state, ctx);
    const bool is_hovered = !is_disabled && ctx_is_hovered(ctx, r);

    handle_presses(state, ctx, response, params, g, now);
    if (is_disabled) state.was_navigation_focused = false;
    else follow_navigation_focus(state, ctx, response, r, now);
    if (state.drag_slot < 2) follow_drag(state, ctx, g, is_disabled, now);
    if (!is_disabled && state.is_focused)
        for (const TextEditEvent& event : params.events) apply_event(state, ctx, now, event, response);
    text_input_relayout(state, ctx);
    const float caret_x = stop_x(state.stops, state.caret);
    scroll_to_caret(state, caret_x, g.width);
    blink_caret(state, now);

    const bool is_caret_shown = state.is_focused && ctx.flags.caret_allowed;
    const float text_y = r.y + (r.h - 18) / 2 - 3.857143f + 1.62f;
    draw_box(ctx, state, params, g, is_hovered, is_caret_shown, text_y);
    if (!is_disabled && is_caret_shown && has_selection(state)) draw_selection(ctx, state, g);
    if (!state.text.empty()) draw_visible_text(ctx, state, g, text_y);
    if (!is_disabled && is_caret_shown) draw_caret(ctx, state, g, caret_x, now);
    ctx_add_interest_rect(ctx, {r.x + ctx_group(ctx).x_offset, r.y, r.w, r.h});
    response.is_focused = state.is_focused;
    return response;
}

}  // namespace nuvra::ui
