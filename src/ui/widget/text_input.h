// The one-line editable text field: a rounded box with an optional leading icon, a placeholder,
// a blinking caret, a selection made with the pointer or with Shift and the arrows, word-wise
// movement, copy and cut into the context's outgoing clipboard, horizontal scrolling, an optional
// masked (password) display and a byte budget. The widget never reads the keyboard: its owner
// hands it the frame's editing events, applied only while the field is focused. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/text/text_draw.h"
#include "ui/tween.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

// One editing event of the frame, built from the keyboard and the clipboard by the UI pass.
struct TextEditEvent {
    enum class Kind : std::uint8_t {
        Char, Backspace, Delete, Left, Right, Up, Down, Home, End, Insert, SelectAll, Copy, Cut, Submit
    };
    Kind kind = Kind::Submit;
    char32_t character = 0;  // Char
    bool shift = false;      // Left, Right, Home, End
    bool word = false;       // Left, Right
    std::string text;        // Insert
};

struct TextInputState {
    TextInputState() : widget(new_widget_id()) {}

    std::optional<std::uint64_t> anchor;  // selection anchor; absent or at the caret: no selection
    std::string text;                     // never holds a control character
    std::vector<CaretStop> stops;         // of the displayed text at font-size index 4
    Tween caret_opacity;
    Instant next_blink{};
    std::uint64_t widget;
    std::uint64_t max_length = 256;  // bytes, through typing and pasting
    std::uint64_t caret = 0;
    float scroll = 0;
    bool is_focused = false;
    bool caret_phase = false;
    bool is_initialised = false;
    bool is_layout_dirty = true;
    bool was_navigation_focused = false;
    bool is_masked = false;  // shows every character as "•"
    std::uint8_t drag_slot = 2;
};

struct TextInputParams {
    Rect rect;
    std::string_view placeholder;
    std::span<const TextEditEvent> events;
    float right_reserve = 0;  // kept free at the right end for the owner's own button
    std::uint32_t icon = kNoIcon;
    bool is_disabled = false;
    bool is_invalid = false;  // error border
};

struct TextInputResponse {
    bool is_submitted = false;
    bool is_focus_gained = false;
    bool is_focused = false;
    // Bit 0 submitted, bit 8 focus gained, bit 16 focused.
    std::uint32_t packed() const {
        return (is_submitted ? 1u : 0u) | (is_focus_gained ? 1u << 8 : 0u) | (is_focused ? 1u << 16 : 0u);
    }
};

TextInputResponse text_input_draw(TextInputState& state, UiContext& ctx, Instant now, const TextInputParams& params);
// Loads a value: the text sanitised to the maximum length, caret at the end, no selection.
void text_input_set(TextInputState& state, std::string_view text);
// Replaces the selection (if any) with the sanitised text within the remaining budget.
void text_input_insert(TextInputState& state, std::string_view text);
void text_input_relayout(TextInputState& state, UiContext& ctx);
// The displayed form of a byte range: the bytes, or one "•" per character when masked.
std::string text_input_display_text(const TextInputState& state, std::uint64_t start, std::uint64_t end);
// Control characters (below 32, 127..159) dropped; characters appended while they fit `budget`
// bytes; the first that does not fit ends the text.
std::string text_sanitize(std::string_view text, std::uint64_t budget);

// Focuses the field: caret shown at once, blink restarted.
void text_input_focus(TextInputState& state, Instant now);
// Unfocuses the field: caret hidden, selection and drag dropped.
void text_input_unfocus(TextInputState& state);
// Opens the field with a preset: sanitised text, all selected, focused.
void text_input_preset(TextInputState& state, std::string_view text, Instant now);

}  // namespace nuvra::ui
