#include "ui/widget/modal.h"

#include <algorithm>
#include <chrono>

#include "core/utf8.h"
#include "ui/anchor.h"
#include "ui/draw.h"
#include "ui/pointer.h"
#include "ui/text/text_draw.h"

namespace nuvra::ui {
namespace {

constexpr std::uint8_t kModalLayer = 7;
constexpr std::uint32_t kCancelIcon = 20;

float button_width(UiContext& ctx, const ButtonState& button, std::string_view label, std::uint32_t icon) {
    const ButtonStyle& s = button.style;
    const bool has_icon = icon != kNoIcon;
    const float icon_part = has_icon ? (label.empty() ? s.icon_size : s.icon_size + 12) : 0.0f;
    const float label_width = label.empty() ? 0.0f : ctx_measure_text(ctx, s.font_size, label);
    return s.left_margin + icon_part + label_width + s.left_margin;
}

ButtonState dialog_button(bool is_primary) {
    ButtonState b;
    ButtonStyle& s = b.style;
    s.is_centred = true;
    if (is_primary) {
        s.fill = kAccent;
        s.fill_hovered = {0.4f, 217.0f / 255, 1, 1};
        s.fill_pressed = {0.2f, 179.0f / 255, 230.0f / 255, 1};
        s.text = s.icon = {15.0f / 255, 15.0f / 255, 20.0f / 255, 1};
        s.border = {0, 0, 0, 0};
        s.border_width = 0;
    }
    b.fill = {.from = s.fill, .to = s.fill};
    b.icon = {.from = s.icon, .to = s.icon};
    b.border = {.from = s.border, .to = s.border};
    b.text = {.from = s.text, .to = s.text};
    return b;
}

}  // namespace

ModalRowResult anchor_list_draw(UiContext& ctx, Instant now, std::span<const ModalRowEntry> entries,
                                std::span<const Rect> rects) {
    ModalRowResult result;
    for (std::size_t i = 0; i < entries.size() && i < rects.size(); ++i) {
        const ModalRowEntry& e = entries[i];
        if (ctx.anchors.output_path && e.anchor) anchor_record(ctx.anchors, *e.anchor, ctx_screen_rect(ctx, rects[i]));
        const ButtonResponse r =
            button_draw(*e.button, ctx, now, {.label = e.label, .rect = rects[i], .icon = e.icon, .is_disabled = e.is_disabled});
        if (r.is_clicked) result.is_clicked = true, result.clicked = i;
        if (r.is_highlighted) result.is_highlighted = true, result.highlighted = i, result.highlighted_rect = rects[i];
    }
    return result;
}

ModalRowResult modal_button_row(UiContext& ctx, Instant now, Rect panel, std::span<const ModalRowEntry> entries) {
    std::vector<Rect> rects(entries.size());
    const float y = panel.y + panel.h - 28 - 40;
    float left_x = panel.x + 28;
    float right_sum = 0;
    std::size_t right_count = 0;
    std::vector<float> widths(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        widths[i] = button_width(ctx, *entries[i].button, entries[i].label, entries[i].icon);
        if (!entries[i].is_left_aligned) right_sum += widths[i], ++right_count;
    }
    float right_x = panel.x + panel.w - 28 - (right_sum + static_cast<float>(right_count > 0 ? right_count - 1 : 0) * 8);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        float& x = entries[i].is_left_aligned ? left_x : right_x;
        rects[i] = {x, y, widths[i], 40};
        x += widths[i] + 8;
    }
    return anchor_list_draw(ctx, now, entries, rects);
}

void modal_dialog_open(ModalState& state, ModalSpec spec, Instant now) {
    if (spec.text_field) {
        text_input_preset(state.text_field, spec.text_field->preset, now);
    } else if (state.text_field.is_focused) {
        text_input_unfocus(state.text_field);
    }
    while (state.buttons.size() < spec.buttons.size()) state.buttons.push_back(dialog_button(state.buttons.empty()));
    state.spec = std::move(spec);
    state.is_open = true;
}

namespace {

// The panel's measures: one row of buttons under the content when they fit the window (at least
// 480 wide), else a column of full-width buttons in a panel at most 480 wide; centred.
struct DialogLayout {
    Rect panel;
    float content_width = 0;  // inside the 28-pixel sides
    std::size_t buttons = 0;  // the owner's and the cancel button
    bool is_one_row = false;
};

DialogLayout measure_dialog(const ModalState& state, UiContext& ctx, const ModalSpec& spec, std::size_t spec_count) {
    std::vector<float> widths;
    for (std::size_t i = 0; i < spec_count; ++i)
        widths.push_back(button_width(ctx, state.buttons[i], spec.buttons[i].label, spec.buttons[i].icon));
    widths.push_back(button_width(ctx, state.cancel_button, spec.cancel_label, kCancelIcon));
    DialogLayout layout{.buttons = widths.size()};
    const std::size_t n = layout.buttons;
    float sum = 0;
    for (const float w : widths) sum += w;
    const float gaps = static_cast<float>(n - 1) * 8;
    const float needed = std::max(sum + gaps + 56, 480.0f);
    const float available = ctx.logical_width - 16;
    layout.is_one_row = needed <= available;
    const float w = layout.is_one_row ? needed : std::min(available, 480.0f);
    const float b = layout.is_one_row ? 88.0f : static_cast<float>(n) * 40 + gaps + 48;
    layout.content_width = std::max(w - 56, 0.0f);
    float o = 64;
    if (spec.text_field) o = 104;
    else if (spec.body) o = ctx_text_height(ctx, 1, *spec.body, layout.content_width) + 64;
    const float v = b + o;
    layout.panel = {(ctx.logical_width - w) / 2, std::max((ctx.logical_height - v) / 2, 8.0f), w, v};
    return layout;
}

// The dimmed window (in the group's bounds) and the frosted panel with its title; the dimmed
// rect is returned for the press test.
Rect draw_backdrop_and_panel(UiContext& ctx, const OpacityGroup& group, const Rect& panel, std::string_view title) {
    Rect dim = group.bounds.value_or(Rect{0, 0, ctx.logical_width, ctx.logical_height});
    dim.x -= group.x_offset;
    ctx_fill_rect(ctx, dim, {0, 0, 0, 0.75f}, 0, 0.5f);
    ctx_add_interest_rect(ctx, {dim.x + group.x_offset, dim.y, dim.w, dim.h});
    ctx_push_group(ctx, {.depth = 1});
    ctx_draw_shadow(ctx, panel, 12, {.colour = {0, 0, 0, 0.32f}, .offset_x = 0, .offset_y = 10, .blur = 40});
    ctx_draw_backdrop_panel(ctx, panel, {12.0f / 255, 13.0f / 255, 17.0f / 255, 0.86f}, {{1, 1, 1, 0.3f}, 1}, 12, 0.5f,
                            {0.85f, 6, 0.4f});
    ctx_draw_text(ctx, panel.x + 28, panel.y + 28 - 4.714286f, 7, {1, 1, 1, 0.92f}, title);
    return dim;
}

// What the content gives the buttons: a submit (Enter), whether confirming is allowed, the value.
struct DialogContent {
    bool is_submitted = false;
    bool is_confirm_allowed = false;
    std::string value;  // the field's text, trimmed
};

// The wrapped body, or the text field (which confirms only with text when the spec asks).
DialogContent draw_content(ModalState& state, UiContext& ctx, const ModalSpec& spec, const DialogLayout& layout,
                           std::span<const TextEditEvent> events, Instant now) {
    DialogContent content;
    const Rect& panel = layout.panel;
    if (!spec.text_field) {
        if (spec.body) ctx_draw_text_wrapped(ctx, panel.x + 28, panel.y + 64, 1, {1, 1, 1, 0.7f}, *spec.body, layout.content_width);
        if (state.is_open) {
            content.is_submitted = std::any_of(events.begin(), events.end(),
                                               [](const TextEditEvent& e) { return e.kind == TextEditEvent::Kind::Submit; });
            content.is_confirm_allowed = true;
        }
        return content;
    }
    const Rect field{panel.x + 28, panel.y + 64, layout.content_width, 40};
    if (ctx.anchors.output_path) anchor_record(ctx.anchors, spec.text_field->anchor, ctx_screen_rect(ctx, field));
    const TextInputResponse input = text_input_draw(
        state.text_field, ctx, now,
        {.rect = field, .placeholder = spec.text_field->placeholder, .events = events, .is_disabled = !state.is_open});
    content.is_submitted = input.is_submitted;
    content.value = std::string(utf8::trim(state.text_field.text));
    if (state.is_open) content.is_confirm_allowed = !spec.text_field->requires_text || !content.value.empty();
    return content;
}

// The owner's buttons and the cancel button, in a row or a column; a highlighted button's hover
// text is kept for the owner.
ModalRowResult draw_buttons(ModalState& state, UiContext& ctx, const ModalSpec& spec, std::size_t spec_count,
                            const DialogLayout& layout, bool is_confirm_allowed, Instant now) {
    std::vector<ModalRowEntry> entries;
    for (std::size_t i = 0; i < spec_count; ++i)
        entries.push_back({.button = &state.buttons[i],
                           .label = spec.buttons[i].label,
                           .anchor = spec.buttons[i].anchor,
                           .icon = spec.buttons[i].icon,
                           .is_disabled = i == 0 ? !is_confirm_allowed : !state.is_open});
    entries.push_back({.button = &state.cancel_button,
                       .label = spec.cancel_label,
                       .anchor = spec.cancel_anchor,
                       .icon = kCancelIcon,
                       .is_disabled = !state.is_open});
    ModalRowResult row;
    const Rect& panel = layout.panel;
    if (layout.is_one_row) {
        row = modal_button_row(ctx, now, panel, entries);
    } else {
        const std::size_t n = layout.buttons;
        std::vector<Rect> rects;
        for (std::size_t k = 0; k < n; ++k)
            rects.push_back({panel.x + 28, panel.y + panel.h - 68 - static_cast<float>(n - 1 - k) * 48, layout.content_width, 40});
        row = anchor_list_draw(ctx, now, entries, rects);
    }
    if (row.is_highlighted && row.highlighted < spec_count && spec.buttons[row.highlighted].hover_text) {
        state.highlighted_rect = row.highlighted_rect;
        state.hover_text = spec.buttons[row.highlighted].hover_text;
    }
    return row;
}

}  // namespace

std::optional<ModalResult> modal_dialog_draw(ModalState& state, UiContext& ctx, Instant now,
                                             std::span<const TextEditEvent> events) {
    FocusData& focus = ctx.focus;
    if (std::none_of(focus.scopes.begin(), focus.scopes.end(), [&](const ScopeEntry& s) { return s.id == state.scope; }))
        focus.scopes.push_back({state.scope, kTrappingScope});
    focus.scope_stack.push_back(state.scope);
    const auto finish = [&](std::optional<ModalResult> result) {
        focus.scope_stack.pop_back();
        state.had_focus = focus.focused_widget != 0;
        return result;
    };
    state.hover_text.reset();
    const float target = state.is_open ? 1.0f : 0.0f;
    if (state.opacity.to != target) {
        state.opacity = {.start = now, .duration = std::chrono::milliseconds(180), .from = tween_value(state.opacity, now),
                         .to = target, .easing = Easing::Smoothstep};
        redraw_deadline_extend(now + std::chrono::milliseconds(180));
    }
    const float a = tween_value(state.opacity, now);
    if ((a <= 0.01f && !state.is_open) || !state.spec) return finish(std::nullopt);
    const ModalSpec& spec = *state.spec;

    ctx_enter_layer(ctx, kModalLayer);
    ctx.hits.popups.clear();
    ctx_push_group(ctx, {.alpha = a});
    const OpacityGroup group = ctx_group(ctx);
    const std::size_t spec_count = std::min(spec.buttons.size(), state.buttons.size());
    const DialogLayout layout = measure_dialog(state, ctx, spec, spec_count);
    const Rect dim = draw_backdrop_and_panel(ctx, group, layout.panel, spec.title);
    const DialogContent content = draw_content(state, ctx, spec, layout, events, now);
    const ModalRowResult row = draw_buttons(state, ctx, spec, spec_count, layout, content.is_confirm_allowed, now);

    // The primary button or Enter confirms (when allowed), another button gives its index, the
    // cancel button or a press outside the panel closes without a result.
    std::optional<ModalResult> result;
    bool is_closing = false;
    if (row.is_clicked && row.clicked == 0 && spec_count > 0 && content.is_confirm_allowed) result = ModalResult{content.value, 0};
    else if (row.is_clicked && row.clicked == spec_count) is_closing = true;
    else if (row.is_clicked && row.clicked < spec_count && row.clicked > 0) result = ModalResult{content.value, row.clicked};
    else if (content.is_submitted && content.is_confirm_allowed) result = ModalResult{content.value, 0};
    if (state.is_open) {
        for (const TaggedSample& t : ctx_pointers(ctx)) {
            const PointerSample& p = t.sample;
            if (p.is_present && p.is_pressed() && contains(dim, p.x, p.y) && !contains(layout.panel, p.x, p.y)) is_closing = true;
        }
    }
    if (is_closing || result) {
        state.is_open = false;
        if (state.text_field.is_focused) text_input_unfocus(state.text_field);
    }
    ctx_pop_group(ctx);
    ctx_pop_group(ctx);
    ctx_leave_layer(ctx, kModalLayer);
    return finish(std::move(result));
}

}  // namespace nuvra::ui
