// The general modal dialog: a dimmed backdrop, a centred frosted panel with a title, a wrapped
// body or a one-line text field, and a row of buttons ending with a cancel button. It fades in
// and out, keeps the keyboard and gamepad focus inside while open, and closes on a press outside
// its panel, on cancel and when it yields a result. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/widget/button.h"
#include "ui/widget/text_input.h"

namespace nuvra::ui {

struct ModalButton {
    std::string label;
    std::optional<std::string> hover_text;
    std::string anchor;
    std::uint32_t icon = kNoIcon;
};

struct ModalTextField {
    std::string preset;
    std::string placeholder;
    std::string anchor;
    bool requires_text = false;  // the first button and Enter confirm only with non-blank text
};

struct ModalSpec {
    std::vector<ModalButton> buttons;  // button 0 is the primary one
    std::string title;
    std::optional<ModalTextField> text_field;
    std::string cancel_label;
    std::optional<std::string> body;  // shown when there is no text field
    std::string cancel_anchor;
};

struct ModalState {
    ModalState() : scope(new_widget_id()) {}

    TextInputState text_field;
    ButtonState cancel_button;
    std::vector<ButtonState> buttons;  // one per spec button; grown, never shrunk
    std::optional<ModalSpec> spec;
    Rect highlighted_rect;
    std::optional<std::string> hover_text;
    Tween opacity;
    std::uint64_t scope;
    bool is_open = false;
    bool had_focus = false;
};

struct ModalResult {
    std::string text;          // the field's text, trimmed; empty without a field
    std::uint64_t button = 0;  // 0 the primary button or Enter
};

struct ModalRowEntry {
    ButtonState* button = nullptr;
    std::string_view label;
    std::optional<std::string_view> anchor;
    std::uint32_t icon = kNoIcon;
    bool is_disabled = false;
    bool is_left_aligned = false;
};

struct ModalRowResult {
    bool is_clicked = false;
    std::size_t clicked = 0;
    bool is_highlighted = false;
    std::size_t highlighted = 0;
    Rect highlighted_rect;
};

void modal_dialog_open(ModalState& state, ModalSpec spec, Instant now);
// Draw every frame while the owner keeps the dialog, also after it closed (the fade-out).
std::optional<ModalResult> modal_dialog_draw(ModalState& state, UiContext& ctx, Instant now,
                                             std::span<const TextEditEvent> events);
// Right-aligned buttons (left-aligned ones from the left) 28 in from the panel's bottom and sides.
ModalRowResult modal_button_row(UiContext& ctx, Instant now, Rect panel, std::span<const ModalRowEntry> entries);

// Draws each entry's button in its rect, recording its anchor when anchors are written; the last
// clicked and the last highlighted entry win.
ModalRowResult anchor_list_draw(UiContext& ctx, Instant now, std::span<const ModalRowEntry> entries,
                                std::span<const Rect> rects);

}  // namespace nuvra::ui
