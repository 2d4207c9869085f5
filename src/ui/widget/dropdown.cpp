#include "ui/widget/dropdown.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "core/hash.h"
#include "core/unicode/unicode.h"
#include "core/utf8.h"
#include "ui/anchor.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"
#include "ui/widget/internal/dropdown_frame.h"

namespace nuvra::ui {
namespace internal {

std::span<const DropdownSeparator> valid_separators(std::span<const DropdownSeparator> separators,
                                                    std::uint64_t count) {
    for (std::size_t i = 0; i < separators.size(); ++i)
        if ((i > 0 && separators[i].before <= separators[i - 1].before)) return {};
    if (!separators.empty() && separators.back().before >= count) return {};
    return separators;
}

}  // namespace internal

namespace {

using internal::advance_open_transition;
using internal::draw_box;
using internal::draw_popup;
using internal::DropdownFrame;
using internal::header_buttons;
using internal::kOptionHeight;
using internal::kPopupLayer;
using internal::option_enabled;
using internal::PopupPlacement;
using internal::Rows;

// The label, leading white space removed and lower-cased, begins with the prefix.
bool label_starts_with(std::string_view label, std::string_view prefix) {
    const std::string lowered = unicode::to_lower_full(utf8::trim_start(label));
    return lowered.size() >= prefix.size() && lowered.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::uint64_t> first_enabled(std::uint64_t count, std::span<const bool> disabled) {
    for (std::uint64_t i = 0; i < count; ++i)
        if (option_enabled(disabled, i)) return i;
    return std::nullopt;
}

std::optional<std::uint64_t> last_enabled(std::uint64_t count, std::span<const bool> disabled) {
    for (std::uint64_t i = count; i-- > 0;)
        if (option_enabled(disabled, i)) return i;
    return std::nullopt;
}

void roll_stamps(DropdownState& state, const UiContext& ctx, bool& kept) {
    std::optional<FrameStamp> looked_at = state.current_stamp;
    const bool other = !state.current_stamp || state.current_stamp->context != ctx.id;
    if (other) looked_at = state.previous_stamp;
    if (looked_at && looked_at->context == ctx.id && ctx.frame - looked_at->frame < 2) kept = true;
    if (other) state.previous_stamp = state.current_stamp;
    state.current_stamp = FrameStamp{ctx.id, ctx.frame};
}

void clear_keys(DropdownState& state) {
    state.keyboard_highlight.reset();
    state.type_ahead = {};
}

}  // namespace

std::pair<bool, std::uint64_t> dropdown_page_step(std::uint64_t count, std::span<const bool> disabled,
                                                  bool has_position, std::uint64_t position, std::int64_t delta) {
    if (has_position && position < count) {
        const std::int64_t d = delta < 0 ? -1 : 1;
        for (std::int64_t n = 0; n < std::abs(delta); ++n) {
            std::int64_t p = static_cast<std::int64_t>(position);
            std::uint64_t probes = 0;
            bool found = false;
            while (true) {
                p += d;
                ++probes;
                if (p < 0 || p >= static_cast<std::int64_t>(count) || probes > count - 1) break;
                if (option_enabled(disabled, static_cast<std::uint64_t>(p))) {
                    found = true;
                    break;
                }
            }
            if (!found) return {true, position};
            position = static_cast<std::uint64_t>(p);
        }
        return {true, position};
    }
    const auto to = delta < 0 ? last_enabled(count, disabled) : first_enabled(count, disabled);
    if (!to) return {false, position};
    return {true, *to};
}

template <class Label>
bool dropdown_prefix_match(std::span<const Label> options, std::span<const bool> disabled, std::uint64_t n,
                           std::string_view prefix) {
    if (n >= options.size() || !option_enabled(disabled, n)) return false;
    return label_starts_with(std::string_view(options[n]), prefix);
}

template bool dropdown_prefix_match(std::span<const std::string>, std::span<const bool>, std::uint64_t,
                                    std::string_view);
template bool dropdown_prefix_match(std::span<const std::string_view>, std::span<const bool>, std::uint64_t,
                                    std::string_view);

namespace {

// Option n is enabled and its label begins with the prefix (see dropdown_prefix_match).
bool option_starts_with(const DropdownFrame& f, std::uint64_t n, std::string_view prefix) {
    return n < f.labels.size() && option_enabled(f.disabled, n) && label_starts_with(f.labels[n], prefix);
}

// The popup's list under the pointer: the option at a point, when an option (not a separator) is
// there.
struct ListHit {
    const Rows& rows;
    float left = 0, right = 0, top = 0, bottom = 0;  // the list's rect, without the scroll bar
    float offset = 0;                                  // scrolled

    bool contains_point(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
    std::optional<std::uint64_t> option_at(float x, float y) const {
        if (!contains_point(x, y)) return std::nullopt;
        const float cy = y - top + offset;
        float acc = 0;
        for (std::uint64_t row = 0; row < rows.count(); ++row) {
            const float h = rows.height_of(row);
            if (cy >= acc && cy < acc + h) {
                if (rows.separator_of(row)) return std::nullopt;
                return rows.option_of(row);
            }
            acc += h;
        }
        return std::nullopt;
    }
};

void choose(DropdownResponse& response, std::uint64_t n, std::uint64_t selected) {
    response.is_chosen = true;
    response.index = n;
    response.is_changed = n != selected;
}

// A popup of a dropdown that was not drawn in the previous frame is closed, and so is that of a
// disabled or empty one.
void keep_or_close_popup(DropdownState& state, UiContext& ctx, bool can_open) {
    bool kept = state.is_opened_by_owner;
    state.is_opened_by_owner = false;
    roll_stamps(state, ctx, kept);
    if (!kept) state.is_open = false;
    if (kept && state.is_open) ctx.hits.previous_modal_record.is_present = false;
    if (!can_open) state.is_open = false;
}

// Registers the box for hit tests and as an anchor; true when the pointer hovers it.
bool register_box(UiContext& ctx, const DropdownFrame& f) {
    const Rect box = f.box;
    if (f.is_enabled && f.group.is_interactive) ctx_add_modal_rect(ctx, {box.x + f.group.x_offset, box.y, box.w, box.h});
    if (f.anchor && ctx.anchors.output_path) anchor_record(ctx.anchors, *f.anchor, ctx_screen_rect(ctx, box));
    return ctx_hover_claim(ctx, box);
}

// A press on the closed box this frame (it opens the popup).
bool is_closed_box_pressed(const DropdownState& state, UiContext& ctx, Rect box, bool is_enabled) {
    bool is_pressed = false;
    if (!state.is_open && is_enabled)
        for (const TaggedSample& t : ctx_pointers(ctx))
            if (t.sample.is_present && t.sample.is_pressed() && contains(box, t.sample.x, t.sample.y)) is_pressed = true;
    return is_pressed;
}

// The widest label (options at the option size plus their indent, section headers at theirs),
// measured again only when the labels or the indent changed.
float widest_label(DropdownState& state, UiContext& ctx, const DropdownFrame& f, float label_indent) {
    SipHasher13 hasher;
    for (std::size_t i = 0; i < f.labels.size(); ++i) {
        const std::string_view o = f.labels[i];
        hasher.write(o.data(), o.size());
        hasher.u8(0xFF);
    }
    for (const DropdownSeparator& s : f.rows.separators) {
        hasher.write(s.label.data(), s.label.size());
        hasher.u8(0xFF);
    }
    hasher.f32(label_indent);
    const std::uint64_t hash = hasher.finish();
    if (!state.label_width || state.label_width->first != hash) {
        float widest = 0;
        for (std::size_t i = 0; i < f.labels.size(); ++i)
            widest = std::max(widest, ctx_measure_text(ctx, 4, f.labels[i]) + label_indent);
        for (const DropdownSeparator& s : f.rows.separators)
            if (!s.label.empty()) widest = std::max(widest, ctx_measure_text(ctx, 1, s.label));
        state.label_width = {hash, widest};
    }
    return state.label_width->second;
}

// The popup's place: its list as tall as the rows (at most 480), on the side of the box with room,
// as wide as the box or, up to the owner's limit, its widest label, kept inside the bounds.
PopupPlacement measure_popup(DropdownState& state, UiContext& ctx, const DropdownFrame& f, bool is_box_pressed) {
    const Rect box = f.box;
    PopupPlacement at;
    at.content = f.rows.total();
    const float box_bottom = box.y + box.h;
    const Rect bounds = f.group.bounds.value_or(Rect{0, 0, ctx.logical_width, ctx.logical_height});
    const float room_below = std::max(bounds.y + bounds.h - (box_bottom + 2) - 2, 0.0f);
    const float room_above = std::max(box.y - 2 - 2 - bounds.y, 0.0f);
    const float header = f.is_check ? 40.0f : 0.0f;
    const float cap = std::min(at.content, 480.0f), least = std::min(at.content, 40.0f);
    const bool is_above = f.has_options && room_below < cap + 6 + header && room_below < room_above;
    at.list_height = std::min(cap, std::max((is_above ? room_above : room_below) - 6 - header, least));
    const float popup_height = at.list_height + 6 + header;
    const float top = is_above ? box.y - 2 - popup_height : box_bottom + 2;
    at.list_top = top + 3 + header;
    at.list_bottom = at.list_top + at.list_height;
    at.right_margin = at.content > at.list_height ? 17.0f : 12.0f;
    const float icon_column = (f.option_icons || f.is_check) ? 32.0f : 0.0f;
    const bool has_headers = std::any_of(f.rows.separators.begin(), f.rows.separators.end(),
                                         [](const DropdownSeparator& s) { return !s.label.empty(); });
    at.header_indent = has_headers ? 12.0f : 0.0f;
    at.label_indent = icon_column + at.header_indent;

    float width = box.w;
    const auto& limit = f.max_popup_width;
    if (limit && f.has_options && box.w < *limit && (state.is_open || is_box_pressed))
        width = std::max(box.w, std::min(std::ceil(widest_label(state, ctx, f, at.label_indent)) + 12 + at.right_margin, *limit));
    float px = std::min(box.x, bounds.x + bounds.w - f.group.x_offset - width - 2);
    px = std::max(px, bounds.x - f.group.x_offset);
    at.popup = {px, top, width, popup_height};
    return at;
}

// The box's focus target; the open popup keeps the navigation keys. Another widget taking the
// focus closes the popup.
FocusResponse take_focus(DropdownState& state, UiContext& ctx, Rect box, bool can_focus, bool was_open) {
    FocusResponse focus;
    if (can_focus) {
        const Rect focus_rect{box.x + state.inset_x, box.y + state.inset_y, std::max(box.w - 2 * state.inset_x, 0.0f),
                              std::max(box.h - 2 * state.inset_y, 0.0f)};
        const std::uint8_t c = was_open ? 1 : 0;
        focus = ctx_focus_target(ctx, state.widget, focus_rect, state.box_corner_radius, {c, c, c, c});
    }
    if (state.is_open && !focus.is_focused && ctx.focus.focused_widget != 0) state.is_open = false;
    return focus;
}

struct KeyOutcome {
    bool opened_by_key = false;
    bool highlight_moved = false;
};

void set_highlight(DropdownState& state, KeyOutcome& outcome, std::optional<std::uint64_t> to) {
    if (!to) return;
    if (state.keyboard_highlight != to) outcome.highlight_moved = true;
    state.keyboard_highlight = to;
}

// Type-ahead: the next enabled option whose label starts with the typed prefix (a first letter
// looks from the option after `start`), else, for one letter typed again and again, the next
// option starting with that letter.
void type_ahead(DropdownState& state, KeyOutcome& outcome, const DropdownFrame& f, char32_t c, Instant now,
                std::optional<std::uint64_t> position) {
    const std::uint64_t count = f.count;
    const std::string_view prefix = type_ahead_push(state.type_ahead, c, now);
    if (count == 0) return;
    const std::uint64_t start = position.value_or(count - 1);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if ((static_cast<unsigned char>(prefix[i]) & 0xC0) != 0x80) ++chars;
    bool found = false;
    for (std::uint64_t i = 0; i < count && !found; ++i) {
        const std::uint64_t j = (start + i + (chars == 1 ? 1 : 0)) % count;
        if (option_starts_with(f, j, prefix)) set_highlight(state, outcome, j), found = true;
    }
    std::size_t first_len = prefix.empty() ? 0 : 1;
    while (first_len < prefix.size() && (static_cast<unsigned char>(prefix[first_len]) & 0xC0) == 0x80) ++first_len;
    const std::string_view single = prefix.substr(0, first_len);
    bool repeated = chars > 1;
    for (std::size_t i = 0; repeated && i < prefix.size(); i += first_len) repeated = prefix.substr(i, first_len) == single;
    if (!found && repeated)
        for (std::uint64_t i = 0; i < count && !found; ++i) {
            const std::uint64_t j = (start + 1 + i) % count;
            if (option_starts_with(f, j, single)) set_highlight(state, outcome, j), found = true;
        }
}

// The next enabled option before or after `position` (none there: the highlight stays).
void step_highlight(DropdownState& state, KeyOutcome& outcome, std::uint64_t count, std::span<const bool> disabled,
                    std::optional<std::uint64_t> position, std::int64_t direction) {
    if (!position) {
        set_highlight(state, outcome, direction < 0 ? last_enabled(count, disabled) : first_enabled(count, disabled));
        return;
    }
    for (std::uint64_t step = 1; step < count; ++step) {
        const std::int64_t p = static_cast<std::int64_t>(*position) + direction * static_cast<std::int64_t>(step);
        if (p < 0 || p >= static_cast<std::int64_t>(count)) break;
        if (option_enabled(disabled, static_cast<std::uint64_t>(p))) {
            set_highlight(state, outcome, static_cast<std::uint64_t>(p));
            break;
        }
    }
}

// Whether the user is typing a prefix: a key of it came less than a second ago.
bool is_typing(const DropdownState& state, Instant now) {
    return !state.type_ahead.prefix.empty() && state.type_ahead.last_key &&
           (now < *state.type_ahead.last_key || now - *state.type_ahead.last_key < std::chrono::seconds(1));
}

// One named key in the open list; false when it ends the frame's keys (a choice or a close).
bool list_key(DropdownState& state, DropdownResponse& response, KeyOutcome& outcome, const DropdownFrame& f,
              std::uint32_t k, std::optional<std::uint64_t> position, float list_height, Instant now) {
    const std::uint64_t count = f.count;
    const std::span<const bool> disabled = f.disabled;
    if (k == key::Previous || k == key::Next) {
        step_highlight(state, outcome, count, disabled, position, k == key::Previous ? -1 : 1);
    } else if (k == key::PageBack || k == key::PageForward) {
        const float rows_per_page = std::max(std::floor(list_height / kOptionHeight), 1.0f);
        const auto delta = static_cast<std::int64_t>(rows_per_page) * (k == key::PageBack ? -1 : 1);
        const auto [moved, to] = dropdown_page_step(count, disabled, position.has_value(), position.value_or(0), delta);
        if (moved) set_highlight(state, outcome, to);
    } else if (k == key::First) {
        set_highlight(state, outcome, first_enabled(count, disabled));
    } else if (k == key::Last) {
        set_highlight(state, outcome, last_enabled(count, disabled));
    } else if (k == key::Activate || k == key::ActivateAlt) {
        if (k == key::ActivateAlt && is_typing(state, now)) return true;
        const std::optional<std::uint64_t> target = state.keyboard_highlight ? state.keyboard_highlight : state.hovered_option;
        const bool is_choosable = target && *target < count && option_enabled(disabled, *target);
        if (k == key::ActivateAlt && f.is_check) {
            if (is_choosable) choose(response, *target, f.selected);
        } else {
            if (!f.is_check && is_choosable) choose(response, *target, f.selected);
            state.is_open = false;
        }
        return false;
    } else if (k == key::HeaderButton && f.is_check) {
        response.header_button = 0;
    }
    return true;
}

// The focused box's keys: Activate opens the closed popup on the selected option; in the open
// one the keys move the highlight, type ahead, choose and close. A Space soon after typing is
// part of the prefix.
KeyOutcome handle_keys(DropdownState& state, DropdownResponse& response, const DropdownFrame& f,
                       std::span<const KeyEvent> events, float list_height, Instant now) {
    KeyOutcome outcome;
    const std::uint64_t count = f.count, selected = f.selected;
    for (const KeyEvent& event : events) {
        const bool is_named = event.code >= kNamedKeyBase;
        const std::uint32_t k = is_named ? event.code - kNamedKeyBase : 0;
        if (!state.is_open) {
            if (is_named && (k == key::Activate || k == key::ActivateAlt) && f.has_options) {
                state.is_open = true;
                state.keyboard_highlight = selected < count && option_enabled(f.disabled, selected)
                                               ? std::optional(selected)
                                               : first_enabled(count, f.disabled);
                outcome.opened_by_key = true;
            }
            continue;
        }
        std::optional<std::uint64_t> position = state.keyboard_highlight;
        if (!position) position = state.hovered_option;
        if (!position && selected < count) position = selected;
        if (!is_named) {
            const char32_t c = event.code;
            if (c == U' ' && !is_typing(state, now)) continue;  // a pause: the Space key chooses instead
            type_ahead(state, outcome, f, c, now, position);
            continue;
        }
        if (!list_key(state, response, outcome, f, k, position, list_height, now)) break;
    }
    return outcome;
}

// The list's scroll: centred on the selected option when the popup opens, following the key
// highlight, back at the top once closed; then the scroll area's own wheel and bar.
ScrollOutput scroll_list(DropdownState& state, UiContext& ctx, const DropdownFrame& f, const PopupPlacement& at,
                         bool is_opening, bool highlight_moved) {
    const std::uint64_t selected = f.selected;
    if (is_opening) {
        state.scroll.offset =
            selected < f.count ? f.rows.y_of(f.rows.row_of(selected)) - (at.list_height - kOptionHeight) / 2 : 0.0f;
    } else if (state.is_open && highlight_moved && state.keyboard_highlight) {
        const float y = f.rows.y_of(f.rows.row_of(*state.keyboard_highlight));
        if (y < state.scroll.offset) state.scroll.offset = y;
        else if (y + kOptionHeight > state.scroll.offset + at.list_height) state.scroll.offset = y + kOptionHeight - at.list_height;
    } else if (!state.is_open) {
        state.scroll.offset = 0;
        state.scroll.dragging_slot = kNoSlot;
    }
    ctx_enter_layer(ctx, kPopupLayer);
    const ScrollOutput bar = scroll_area(state.scroll, ctx,
                                         {.viewport = {at.popup.x, at.list_top, at.popup.w, at.list_height},
                                          .content_height = at.content,
                                          .wheel_step = 120,
                                          .is_inactive = !f.has_options || !f.is_enabled || !state.is_open});
    ctx_leave_layer(ctx, kPopupLayer);
    return bar;
}

// The option under either pointer on the popup layer (none while the bar is dragged); a new
// hovered option drops the key highlight. Sets the response's preview.
void hover_options(DropdownState& state, UiContext& ctx, DropdownResponse& response, const DropdownFrame& f,
                   const ListHit& list, const ScrollOutput& bar) {
    std::optional<std::uint64_t> hovered;
    if (f.has_options && f.is_enabled && state.is_open && bar.dragging_slot == kNoSlot) {
        for (std::uint8_t slot = 0; slot < 2 && !hovered; ++slot) {
            const PointerSample p = ctx_pointer_on_layer(ctx, slot, std::nullopt, kPopupLayer);
            if (p.is_present) hovered = list.option_at(p.x, p.y);
        }
    }
    if (hovered && hovered != state.hovered_option) clear_keys(state);
    state.hovered_option = hovered;
    response.preview = state.is_open && state.keyboard_highlight ? state.keyboard_highlight : hovered;
}

// This frame's presses: on the box it toggles the popup; in the open popup a header button, an
// enabled option (chosen; a check list stays open) or anything else (closes). The press is taken.
void handle_presses(DropdownState& state, UiContext& ctx, DropdownResponse& response, const DropdownFrame& f,
                    const PopupPlacement& at, const ListHit& list, const ScrollOutput& bar) {
    const std::array<Rect, 2> headers = header_buttons(at.popup);
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        const PointerSample seen = ctx_pointer_on_layer(ctx, slot, std::nullopt, kPopupLayer);
        if (!seen.is_pressed() || !f.is_enabled || slot == bar.dragging_slot) continue;
        const PointerSample p = ctx_pointer(ctx, slot);
        const bool on_box = p.is_present && contains(f.box, p.x, p.y);
        if (on_box) {
            if (f.has_options) state.is_open = !state.is_open;
        } else if (!state.is_open) {
            continue;
        } else if (!p.is_present) {
            state.is_open = false;
        } else if (f.is_check && contains(headers[0], p.x, p.y)) {
            response.header_button = 0;
        } else if (f.is_check && contains(headers[1], p.x, p.y)) {
            response.header_button = 1;
        } else if (const auto option = list.option_at(p.x, p.y)) {
            if (option_enabled(f.disabled, *option)) {
                choose(response, *option, f.selected);
                if (!f.is_check) state.is_open = false;
            } else {
                state.is_open = false;
            }
        } else if (!list.contains_point(p.x, p.y)) {
            state.is_open = false;
        }
        ctx_take_pointer(ctx, slot);
    }
}

// After drawing: the open popup registers its rect (popup, modal, interest), keeps the keys and
// asks for the focus; a closed one gives them back, and a popup that closed this frame takes the
// pointers so the press does not reach what lies beneath.
void finish_frame(DropdownState& state, UiContext& ctx, const DropdownFrame& f, const PopupPlacement& at,
                  bool is_focused, bool was_open) {
    FocusTarget* own_target = nullptr;
    for (FocusTarget& t : ctx.focus.targets)
        if (t.widget == state.widget) own_target = &t;
    if (state.is_open) {
        const Rect placed{at.popup.x + f.group.x_offset, at.popup.y, at.popup.w, at.popup.h};
        ctx_add_popup_rect(ctx, placed);
        if (f.group.is_interactive) ctx.hits.modal_record = {.is_present = true, .rect = placed};
        if (f.has_options) ctx_add_interest_rect(ctx, placed);
        if (own_target) own_target->capture = {1, 1, 1, 1};
        if (!is_focused) ctx.focus.request = state.widget;
    } else {
        if (own_target) own_target->capture = {};
        clear_keys(state);
        if (was_open) {
            ctx_take_pointer(ctx, 0);
            ctx_take_pointer(ctx, 1);
        }
    }
}

// One frame of the widget: measure, register, behave (keys, scroll, hover, presses), draw.
template <class Label>
void draw_dropdown(DropdownResponse& response, DropdownState& state, UiContext& ctx, Instant now,
                   const DropdownParamsOf<Label>& params) {
    response = {};
    const DropdownFrame f(params, ctx);
    keep_or_close_popup(state, ctx, f.is_enabled && f.has_options);
    const bool is_box_hovered = register_box(ctx, f);
    const bool is_box_pressed = is_closed_box_pressed(state, ctx, f.box, f.is_enabled);
    const PopupPlacement at = measure_popup(state, ctx, f, is_box_pressed);

    // A press on another popup owner closes this popup and goes to that owner.
    if (state.is_open && ctx_clicked_outside(ctx, f.box, at.popup)) state.is_open = false;
    const bool was_open = state.is_open;
    const FocusResponse focus = take_focus(state, ctx, f.box, f.is_enabled && f.has_options, was_open);
    const KeyOutcome keys = handle_keys(state, response, f, focus.key_events, at.list_height, now);
    const ScrollOutput bar = scroll_list(state, ctx, f, at, keys.opened_by_key || is_box_pressed, keys.highlight_moved);
    const ListHit list{.rows = f.rows,
                       .left = at.popup.x,
                       .right = at.popup.x + at.popup.w - (bar.scrolls ? 11.0f : 0.0f),
                       .top = at.list_top,
                       .bottom = at.list_bottom,
                       .offset = bar.offset};
    hover_options(state, ctx, response, f, list, bar);
    handle_presses(state, ctx, response, f, at, list, bar);

    draw_box(state, ctx, f, is_box_hovered, now);
    const float fade = advance_open_transition(state, now);
    if (state.is_open && f.has_options) draw_popup(state, ctx, response, f, at, bar, fade);
    finish_frame(state, ctx, f, at, focus.is_focused, was_open);

    if (!response.is_chosen) response.index = params.selected;
    response.is_open = state.is_open;
    response.is_hot = is_box_hovered || focus.is_focused;
}

}  // namespace

void dropdown_draw(DropdownResponse& response, DropdownState& state, UiContext& ctx, Instant now,
                   const DropdownParams& params) {
    draw_dropdown(response, state, ctx, now, params);
}

void dropdown_draw(DropdownResponse& response, DropdownState& state, UiContext& ctx, Instant now,
                   const DropdownViewParams& params) {
    draw_dropdown(response, state, ctx, now, params);
}

}  // namespace nuvra::ui
