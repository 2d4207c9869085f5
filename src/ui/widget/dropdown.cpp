#include "ui/widget/dropdown.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/hash.h"
#include "core/unicode/unicode.h"
#include "core/utf8.h"
#include "ui/anchor.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"
#include "ui/tooltip_offer.h"
#include "ui/widget/span_label.h"

namespace nuvra::ui {
namespace {

constexpr float kOptionHeight = 40, kHeaderHeight = 28, kDividerHeight = 11;
constexpr std::uint8_t kPopupLayer = 7;
constexpr Rgba kRule{1, 1, 1, 0.2f};

// The popup's rows: options with each separator standing just before its option.
struct Rows {
    std::span<const DropdownSeparator> separators;  // empty when the list breaks the rules
    std::uint64_t options = 0;

    std::uint64_t count() const { return options + separators.size(); }
    // Separator index of a row, when it is one.
    std::optional<std::size_t> separator_of(std::uint64_t row) const {
        for (std::size_t i = 0; i < separators.size(); ++i)
            if (separators[i].before + i == row) return i;
        return std::nullopt;
    }
    float height_of(std::uint64_t row) const {
        const auto s = separator_of(row);
        if (!s) return kOptionHeight;
        return separators[*s].label.empty() ? kDividerHeight : kHeaderHeight;
    }
    std::uint64_t option_of(std::uint64_t row) const {
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < separators.size(); ++i)
            if (separators[i].before + i < row) ++before;
        return row - before;
    }
    std::uint64_t row_of(std::uint64_t option) const {
        std::uint64_t seps = 0;
        for (const DropdownSeparator& s : separators)
            if (s.before <= option) ++seps;
        return option + seps;
    }
    float y_of(std::uint64_t row) const {
        float y = 0;
        for (std::uint64_t r = 0; r < row; ++r) y += height_of(r);
        return y;
    }
    float total() const { return y_of(count()); }
};

std::span<const DropdownSeparator> valid_separators(std::span<const DropdownSeparator> separators,
                                                    std::uint64_t count) {
    for (std::size_t i = 0; i < separators.size(); ++i)
        if ((i > 0 && separators[i].before <= separators[i - 1].before)) return {};
    if (!separators.empty() && separators.back().before >= count) return {};
    return separators;
}

bool option_enabled(std::span<const bool> disabled, std::uint64_t n) {
    return disabled.empty() || n >= disabled.size() || !disabled[n];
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
    const std::string label = unicode::to_lower_full(utf8::trim_start(std::string_view(options[n])));
    return label.size() >= prefix.size() && label.compare(0, prefix.size(), prefix) == 0;
}

template bool dropdown_prefix_match(std::span<const std::string>, std::span<const bool>, std::uint64_t,
                                    std::string_view);
template bool dropdown_prefix_match(std::span<const std::string_view>, std::span<const bool>, std::uint64_t,
                                    std::string_view);

namespace {

template <class Label>
void draw_dropdown(DropdownResponse& response, DropdownState& state, UiContext& ctx, Instant now,
                   const DropdownParamsOf<Label>& params) {
    response = {};
    const std::uint64_t count = params.options.size();
    const bool has_options = count > 0;
    const bool is_enabled = !params.is_disabled;
    const bool is_check = params.check_list.has_value();
    std::span<const bool> disabled;
    if (params.disabled_options && params.disabled_options->size() == count) disabled = *params.disabled_options;
    const Rows rows{valid_separators(params.separators, count), count};
    const Rect box = params.box;
    const OpacityGroup group = ctx_group(ctx);

    // 1-2. A popup of a dropdown that was not drawn in the previous frame is closed.
    bool kept = state.is_opened_by_owner;
    state.is_opened_by_owner = false;
    roll_stamps(state, ctx, kept);
    if (!kept) state.is_open = false;
    if (kept && state.is_open) ctx.hits.previous_modal_record.is_present = false;
    if (!is_enabled || !has_options) state.is_open = false;

    // 3. Box registration.
    if (is_enabled && group.is_interactive) ctx_add_modal_rect(ctx, {box.x + group.x_offset, box.y, box.w, box.h});
    if (params.anchor && ctx.anchors.output_path) anchor_record(ctx.anchors, *params.anchor, ctx_screen_rect(ctx, box));
    const bool is_box_hovered = ctx_hover_claim(ctx, box);

    // 4. Placement.
    const float content = rows.total();
    const float box_bottom = box.y + box.h;
    const Rect bounds = group.bounds.value_or(Rect{0, 0, ctx.logical_width, ctx.logical_height});
    const float x_offset = group.x_offset;
    const float room_below = std::max(bounds.y + bounds.h - (box_bottom + 2) - 2, 0.0f);
    const float room_above = std::max(box.y - 2 - 2 - bounds.y, 0.0f);
    const float header = is_check ? 40.0f : 0.0f;
    const float cap = std::min(content, 480.0f), least = std::min(content, 40.0f);
    const bool is_above = has_options && room_below < cap + 6 + header && room_below < room_above;
    const float list_height = std::min(cap, std::max((is_above ? room_above : room_below) - 6 - header, least));
    const float popup_height = list_height + 6 + header;
    const float top = is_above ? box.y - 2 - popup_height : box_bottom + 2;
    const float list_top = top + 3 + header;
    const float list_bottom = list_top + list_height;
    const float right_margin = content > list_height ? 17.0f : 12.0f;
    const float icon_column = (params.option_icons || is_check) ? 32.0f : 0.0f;
    const bool has_headers = std::any_of(rows.separators.begin(), rows.separators.end(),
                                         [](const DropdownSeparator& s) { return !s.label.empty(); });
    const float header_indent = has_headers ? 12.0f : 0.0f;
    const float label_indent = icon_column + header_indent;

    // 5. Box press.
    bool is_box_pressed = false;
    if (!state.is_open && is_enabled)
        for (const TaggedSample& t : ctx_pointers(ctx))
            if (t.sample.is_present && t.sample.is_pressed() && contains(box, t.sample.x, t.sample.y)) is_box_pressed = true;

    // 6. Popup width.
    float width = box.w;
    if (params.max_popup_width && has_options && box.w < *params.max_popup_width && (state.is_open || is_box_pressed)) {
        SipHasher13 hasher;
        for (const std::string_view o : params.options) {
            hasher.write(o.data(), o.size());
            hasher.u8(0xFF);
        }
        for (const DropdownSeparator& s : rows.separators) {
            hasher.write(s.label.data(), s.label.size());
            hasher.u8(0xFF);
        }
        hasher.f32(label_indent);
        const std::uint64_t hash = hasher.finish();
        if (!state.label_width || state.label_width->first != hash) {
            float widest = 0;
            for (const std::string_view o : params.options) widest = std::max(widest, ctx_measure_text(ctx, 4, o) + label_indent);
            for (const DropdownSeparator& s : rows.separators)
                if (!s.label.empty()) widest = std::max(widest, ctx_measure_text(ctx, 1, s.label));
            state.label_width = {hash, widest};
        }
        width = std::max(box.w, std::min(std::ceil(state.label_width->second) + 12 + right_margin, *params.max_popup_width));
    }

    // 7. Popup x.
    float px = std::min(box.x, bounds.x + bounds.w - x_offset - width - 2);
    px = std::max(px, bounds.x - x_offset);
    const Rect popup{px, top, width, popup_height};

    // 8. A press on another popup owner closes this popup and goes to that owner.
    if (state.is_open && ctx_clicked_outside(ctx, box, popup)) state.is_open = false;
    const bool was_open = state.is_open;

    // 9. Focus.
    FocusResponse focus;
    if (is_enabled && has_options) {
        const Rect focus_rect{box.x + state.inset_x, box.y + state.inset_y, std::max(box.w - 2 * state.inset_x, 0.0f),
                              std::max(box.h - 2 * state.inset_y, 0.0f)};
        const std::uint8_t c = was_open ? 1 : 0;
        focus = ctx_focus_target(ctx, state.widget, focus_rect, state.box_corner_radius, {c, c, c, c});
    }
    if (state.is_open && !focus.is_focused && ctx.focus.focused_widget != 0) state.is_open = false;

    // 10-12. Keys and type-ahead.
    bool opened_by_key = false, highlight_moved = false;
    const auto set_highlight = [&](std::optional<std::uint64_t> to) {
        if (!to) return;
        if (state.keyboard_highlight != to) highlight_moved = true;
        state.keyboard_highlight = to;
    };
    const float rows_per_page = std::max(std::floor(list_height / kOptionHeight), 1.0f);
    const auto recent_typing = [&] {
        return !state.type_ahead.prefix.empty() && state.type_ahead.last_key &&
               (now < *state.type_ahead.last_key || now - *state.type_ahead.last_key < std::chrono::seconds(1));
    };
    const auto choose = [&](std::uint64_t n) {
        response.is_chosen = true;
        response.index = n;
        response.is_changed = n != params.selected;
    };
    for (const KeyEvent& event : focus.key_events) {
        const bool is_named = event.code >= kNamedKeyBase;
        const std::uint32_t named = is_named ? event.code - kNamedKeyBase : 0;
        if (!state.is_open) {
            if (is_named && (named == key::Activate || named == key::ActivateAlt) && has_options) {
                state.is_open = true;
                state.keyboard_highlight = params.selected < count && option_enabled(disabled, params.selected)
                                               ? std::optional(params.selected)
                                               : first_enabled(count, disabled);
                opened_by_key = true;
            }
            continue;
        }
        std::optional<std::uint64_t> position = state.keyboard_highlight;
        if (!position) position = state.hovered_option;
        if (!position && params.selected < count) position = params.selected;
        if (!is_named) {
            const char32_t c = event.code;
            if (c == U' ' && !recent_typing()) continue;  // a pause: the Space key chooses instead
            {
                const std::string_view prefix = type_ahead_push(state.type_ahead, c, now);
                if (count == 0) continue;
                const std::uint64_t start = position.value_or(count - 1);
                std::size_t chars = 0;
                for (std::size_t i = 0; i < prefix.size(); ++i)
                    if ((static_cast<unsigned char>(prefix[i]) & 0xC0) != 0x80) ++chars;
                bool found = false;
                for (std::uint64_t i = 0; i < count && !found; ++i) {
                    const std::uint64_t j = (start + i + (chars == 1 ? 1 : 0)) % count;
                    if (dropdown_prefix_match(params.options, disabled, j, prefix)) set_highlight(j), found = true;
                }
                std::size_t first_len = prefix.empty() ? 0 : 1;
                while (first_len < prefix.size() && (static_cast<unsigned char>(prefix[first_len]) & 0xC0) == 0x80) ++first_len;
                const std::string_view single = prefix.substr(0, first_len);
                bool repeated = chars > 1;
                for (std::size_t i = 0; repeated && i < prefix.size(); i += first_len)
                    repeated = prefix.substr(i, first_len) == single;
                if (!found && repeated)
                    for (std::uint64_t i = 0; i < count && !found; ++i) {
                        const std::uint64_t j = (start + 1 + i) % count;
                        if (dropdown_prefix_match(params.options, disabled, j, single)) set_highlight(j), found = true;
                    }
                continue;
            }
        }
        const std::uint32_t k = named;
        if (k == key::Previous || k == key::Next) {
            if (!position) {
                set_highlight(k == key::Previous ? last_enabled(count, disabled) : first_enabled(count, disabled));
            } else {
                const std::int64_t d = k == key::Previous ? -1 : 1;
                for (std::uint64_t step = 1; step < count; ++step) {
                    const std::int64_t p = static_cast<std::int64_t>(*position) + d * static_cast<std::int64_t>(step);
                    if (p < 0 || p >= static_cast<std::int64_t>(count)) break;
                    if (option_enabled(disabled, static_cast<std::uint64_t>(p))) {
                        set_highlight(static_cast<std::uint64_t>(p));
                        break;
                    }
                }
            }
        } else if (k == key::PageBack || k == key::PageForward) {
            const auto delta = static_cast<std::int64_t>(rows_per_page) * (k == key::PageBack ? -1 : 1);
            const auto [moved, to] = dropdown_page_step(count, disabled, position.has_value(), position.value_or(0), delta);
            if (moved) set_highlight(to);
        } else if (k == key::First) {
            set_highlight(first_enabled(count, disabled));
        } else if (k == key::Last) {
            set_highlight(last_enabled(count, disabled));
        } else if (k == key::Activate || k == key::ActivateAlt) {
            if (k == key::ActivateAlt && recent_typing()) continue;
            const std::optional<std::uint64_t> target = state.keyboard_highlight ? state.keyboard_highlight : state.hovered_option;
            const bool is_choosable = target && *target < count && option_enabled(disabled, *target);
            if (k == key::ActivateAlt && is_check) {
                if (is_choosable) choose(*target);
            } else {
                if (!is_check && is_choosable) choose(*target);
                state.is_open = false;
            }
            break;
        } else if (k == key::HeaderButton && is_check) {
            response.header_button = 0;
        }
    }

    // 13. Scroll offset.
    if (opened_by_key || is_box_pressed) {
        state.scroll.offset = params.selected < count
                                  ? rows.y_of(rows.row_of(params.selected)) - (list_height - kOptionHeight) / 2
                                  : 0.0f;
    } else if (state.is_open && highlight_moved && state.keyboard_highlight) {
        const float y = rows.y_of(rows.row_of(*state.keyboard_highlight));
        if (y < state.scroll.offset) state.scroll.offset = y;
        else if (y + kOptionHeight > state.scroll.offset + list_height) state.scroll.offset = y + kOptionHeight - list_height;
    } else if (!state.is_open) {
        state.scroll.offset = 0;
        state.scroll.dragging_slot = kNoSlot;
    }
    ctx_enter_layer(ctx, kPopupLayer);
    const ScrollOutput bar = scroll_area(state.scroll, ctx,
                                         {.viewport = {px, list_top, width, list_height},
                                          .content_height = content,
                                          .wheel_step = 120,
                                          .is_inactive = !has_options || !is_enabled || !state.is_open});
    ctx_leave_layer(ctx, kPopupLayer);
    const float offset = bar.offset;

    // 14. Hover.
    const float list_right = px + width - (bar.scrolls ? 11.0f : 0.0f);
    const auto option_at = [&](float x, float y) -> std::optional<std::uint64_t> {
        if (x < px || x >= list_right || y < list_top || y >= list_bottom) return std::nullopt;
        const float cy = y - list_top + offset;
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
    };
    std::optional<std::uint64_t> hovered;
    if (has_options && is_enabled && state.is_open && bar.dragging_slot == kNoSlot) {
        for (std::uint8_t slot = 0; slot < 2 && !hovered; ++slot) {
            const PointerSample p = ctx_pointer_on_layer(ctx, slot, std::nullopt, kPopupLayer);
            if (p.is_present) hovered = option_at(p.x, p.y);
        }
    }
    if (hovered && hovered != state.hovered_option) clear_keys(state);
    state.hovered_option = hovered;
    response.preview = state.is_open && state.keyboard_highlight ? state.keyboard_highlight : hovered;

    // 15. Presses.
    const float header_width = std::max((width - 8 - 6) / 2, 0.0f);
    const Rect header_buttons[2] = {{px + 4, top + 4, header_width, 38}, {px + 4 + header_width + 6, top + 4, header_width, 38}};
    for (std::uint8_t slot = 0; slot < 2; ++slot) {
        const PointerSample seen = ctx_pointer_on_layer(ctx, slot, std::nullopt, kPopupLayer);
        if (!seen.is_pressed() || !is_enabled || slot == bar.dragging_slot) continue;
        const PointerSample p = ctx_pointer(ctx, slot);
        const bool on_box = p.is_present && contains(box, p.x, p.y);
        if (on_box) {
            if (has_options) state.is_open = !state.is_open;
        } else if (!state.is_open) {
            continue;
        } else if (!p.is_present) {
            state.is_open = false;
        } else if (is_check && contains(header_buttons[0], p.x, p.y)) {
            response.header_button = 0;
        } else if (is_check && contains(header_buttons[1], p.x, p.y)) {
            response.header_button = 1;
        } else {
            const bool in_list = p.x >= px && p.x < list_right && p.y >= list_top && p.y < list_bottom;
            const auto option = option_at(p.x, p.y);
            if (option) {
                if (option_enabled(disabled, *option)) {
                    choose(*option);
                    if (!is_check) state.is_open = false;
                } else {
                    state.is_open = false;
                }
            } else if (!in_list) {
                state.is_open = false;
            }
        }
        ctx_take_pointer(ctx, slot);
    }

    // 16. Box.
    const Rgba target = !is_enabled ? state.box_disabled
                        : state.is_open ? state.box_open
                        : is_box_hovered ? state.box_hovered
                                         : state.box_fill;
    tween_retarget(state.colour, state.is_transition_initialised, target, now, state.transition_ms, Easing::Smoothstep);
    const Rect painted{box.x + state.inset_x, box.y + state.inset_y, std::max(box.w - 2 * state.inset_x, 0.0f),
                       std::max(box.h - 2 * state.inset_y, 0.0f)};
    const Rgba colour = tween_color_value(state.colour, now);
    const BorderSpec border{is_enabled ? state.border : state.border_disabled, state.box_border_width};
    if (!is_enabled || !state.backdrop) {
        if (state.box_border_width > 0) ctx_fill_rect_bordered(ctx, painted, colour, border, state.box_corner_radius, 0.5f);
        else ctx_fill_rect(ctx, painted, colour, state.box_corner_radius, 0.5f);
    } else {
        if (state.has_box_shadow)
            ctx_draw_shadow(ctx, painted, state.box_corner_radius, {.colour = {0, 0, 0, 0.16f}, .offset_x = 0, .offset_y = 2, .blur = 10});
        ctx_draw_backdrop_panel(ctx, painted, colour, border, state.box_corner_radius, 0.5f, *state.backdrop);
    }
    const Rgba icon_colour = is_enabled ? state.icon : state.icon_disabled;
    const Rgba caption_colour = !is_enabled ? state.text_disabled : state.caption_colour.value_or(state.text);
    const float text_y = box.y + (box.h - 18) / 2 - 3.857143f + 1.62f;
    const Rect arrow{box.x + box.w - 32, box.y + (box.h - 20) / 2, 20, 20};
    const auto draw_shortened = [&](std::string_view text, float x, float max_width) {
        const std::string shown = ctx_ellipsize_text(ctx, 6, text, std::max(max_width, 0.0f));
        ctx_draw_text(ctx, x, text_y, 6, caption_colour, shown);
        ctx_tooltip_if_shortened(ctx, {x, text_y, ctx_measure_text(ctx, 6, shown), 22.5f}, {shown, text});
    };
    const bool has_box_icon = params.box_icon != kNoIcon;
    if (has_box_icon && params.caption) {
        ctx_draw_icon(ctx, {box.x + 18, box.y + (box.h - 20) / 2, 20, 20}, static_cast<std::int32_t>(params.box_icon), icon_colour);
        ctx_draw_icon(ctx, arrow, 1, icon_colour);
        draw_shortened(*params.caption, box.x + 50, box.x + box.w - 32 - 6 - (box.x + 50));
    } else if (!has_box_icon) {
        ctx_draw_icon(ctx, arrow, 1, icon_colour);
        std::optional<std::string_view> text = params.caption;
        if (!text && is_check) text = params.check_list->caption;
        if (!text && params.selected < count) text = params.options[params.selected];
        if (text) draw_shortened(*text, box.x + 12, box.w - 50);
        if (!params.caption && !is_check && params.option_tooltips && params.selected < params.option_tooltips->size() &&
            !(*params.option_tooltips)[params.selected].empty())
            ctx_set_tooltip(ctx, box, (*params.option_tooltips)[params.selected]);
    } else {
        ctx_draw_icon(ctx, {box.x + (box.w - 20) / 2, box.y + (box.h - 20) / 2, 20, 20},
                      static_cast<std::int32_t>(params.box_icon), icon_colour);
    }

    // 17. Open transition.
    if (state.is_open) {
        if (state.open_transition.to != 1) {
            state.open_transition = {.start = now, .duration = std::chrono::milliseconds(180),
                                     .from = tween_value(state.open_transition, now), .to = 1, .easing = Easing::CubicOut};
            redraw_deadline_extend(now + std::chrono::milliseconds(180));
        }
    } else {
        state.open_transition = {};
    }
    const float fade = std::clamp(tween_value(state.open_transition, now), 0.0f, 1.0f);

    // 18. Popup.
    if (state.is_open && has_options) {
        ctx_enter_layer(ctx, kPopupLayer);
        ctx_push_group(ctx, {.depth = state.popup_depth_step});
        ctx_push_group(ctx, {.alpha = fade});
        ctx_draw_shadow(ctx, popup, state.popup_corner_radius, {.colour = {0, 0, 0, 0.25f}, .offset_x = 0, .offset_y = 6, .blur = 24});
        ctx_draw_backdrop_panel(ctx, popup, state.popup_fill, {state.popup_border, state.popup_border_width},
                                state.popup_corner_radius, 0.5f, {0.85f, 0, 0.5f});
        const float row_radius = std::max(state.popup_corner_radius - 2, 0.0f);
        if (is_check) {
            for (int b = 0; b < 2; ++b) {
                const Rect hb = header_buttons[b];
                bool lit = false;
                for (std::uint8_t slot = 0; slot < 2 && !lit; ++slot) {
                    const PointerSample p = ctx_pointer_on_layer(ctx, slot, std::nullopt, kPopupLayer);
                    lit = p.is_present && contains(hb, p.x, p.y);
                }
                ctx_fill_rect(ctx, hb, lit ? state.highlight : state.selected_colour, row_radius, 0.5f);
                const std::string label = ctx_ellipsize_text(ctx, 4, params.check_list->header_labels[b], header_width - 12);
                ctx_draw_text(ctx, hb.x + (header_width - ctx_measure_text(ctx, 4, label)) / 2, top + 4 + 10 - 3.857143f + 1.62f, 4,
                              state.text, label);
            }
        }
        ctx_push_clip(ctx, {px, list_top, width, list_height});
        float row_y = 0;
        for (std::uint64_t row = 0; row < rows.count(); ++row) {
            const float h = rows.height_of(row);
            const float row_top = list_top + row_y - offset;
            row_y += h;
            if (row_y <= offset) continue;
            if (row_top >= list_bottom) break;
            if (const auto sep = rows.separator_of(row)) {
                const std::string& label = rows.separators[*sep].label;
                if (label.empty()) {
                    const float length = px + width - right_margin - (px + 12);
                    if (length > 0) ctx_fill_rect(ctx, {px + 12, row_top + 5, length, 1}, kRule, 0, 0.5f);
                } else {
                    const float ly = row_top + 6 + 4 - 3 + 1.26f;
                    const std::string shown = ctx_ellipsize_text(ctx, 1, label, std::max(width - 12 - right_margin, 0.0f));
                    ctx_draw_text(ctx, px + 12, ly, 1, state.text_disabled, shown);
                    const float lw = ctx_measure_text(ctx, 1, shown);
                    ctx_tooltip_if_shortened(ctx, {px + 12, ly, lw, 17.5f}, {shown, label});
                    const float start = px + 12 + lw + 16, length = px + width - right_margin - start;
                    if (length > 0) ctx_fill_rect(ctx, {start, row_top + 16.5f, length, 1}, kRule, 0, 0.5f);
                }
                continue;
            }
            const std::uint64_t i = rows.option_of(row);
            const bool enabled = option_enabled(disabled, i);
            if (params.anchor && ctx.anchors.output_path)
                anchor_record(ctx.anchors, fmt::format("{}.option.{}", *params.anchor, i),
                              ctx_screen_rect(ctx, {px, row_top, width, kOptionHeight}));
            const Rect background{px + 4, row_top + 1, width - 8, 38};
            if (response.preview == i && enabled) ctx_fill_rect(ctx, background, state.highlight, row_radius, 0.5f);
            else if (!is_check && i == params.selected) ctx_fill_rect(ctx, background, state.selected_colour, row_radius, 0.5f);
            const Rgba row_colour = enabled ? state.text : state.text_disabled;
            std::optional<std::uint32_t> icon;
            if (is_check) {
                if (i < params.check_list->checked.size() && params.check_list->checked[i]) icon = 84;
            } else if (params.option_icons && i < params.option_icons->size()) {
                icon = (*params.option_icons)[i];
            }
            if (icon) ctx_draw_icon(ctx, {px + 12 + header_indent, row_top + 10, 20, 20}, static_cast<std::int32_t>(*icon), row_colour);
            std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
            if (params.match_ranges && i < params.match_ranges->size()) range = (*params.match_ranges)[i];
            draw_span_line(ctx, px + 12 + label_indent, row_top + 11 - 3.857143f + 1.62f, row_colour,
                           std::max(width - 12 - label_indent - right_margin, 0.0f), match_spans(params.options[i], range));
            if (params.option_tooltips && i < params.option_tooltips->size() && !(*params.option_tooltips)[i].empty()) {
                const float t0 = std::max(row_top, list_top), t1 = std::min(row_top + kOptionHeight, list_bottom);
                if (t1 - t0 > 0) ctx_set_tooltip(ctx, {px, t0, width, t1 - t0}, (*params.option_tooltips)[i]);
            }
        }
        ctx_pop_clip(ctx);
        if (bar.scrolls) {
            ctx_fill_rect(ctx, {bar.bar_x, bar.track_top, 8, bar.track_height}, {1, 1, 1, 0.06f}, 4, 0.5f);
            const float alpha = bar.dragging_slot != kNoSlot ? 0.65f : bar.is_thumb_hovered ? 0.5f : 0.35f;
            ctx_fill_rect(ctx, {bar.bar_x, bar.thumb_top, 8, bar.thumb_height}, {1, 1, 1, alpha}, 4, 0.5f);
        }
        ctx_pop_group(ctx);
        ctx_pop_group(ctx);
        ctx_leave_layer(ctx, kPopupLayer);
    }

    // 19. End of frame.
    FocusTarget* own_target = nullptr;
    for (FocusTarget& t : ctx.focus.targets)
        if (t.widget == state.widget) own_target = &t;
    if (state.is_open) {
        const Rect placed{px + x_offset, top, width, popup_height};
        ctx_add_popup_rect(ctx, placed);
        if (group.is_interactive) ctx.hits.modal_record = {.is_present = true, .rect = placed};
        if (has_options) ctx_add_interest_rect(ctx, placed);
        if (own_target) own_target->capture = {1, 1, 1, 1};
        if (!focus.is_focused) ctx.focus.request = state.widget;
    } else {
        if (own_target) own_target->capture = {};
        clear_keys(state);
        if (was_open) {
            ctx_take_pointer(ctx, 0);
            ctx_take_pointer(ctx, 1);
        }
    }

    // 20. Response.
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
