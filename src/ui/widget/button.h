// The button: a rounded rect with an optional icon and label that colours itself on hover, press
// and disable, may cast a soft shadow that grows on hover, and activates by pointer click or by
// the focus system's activate keys. A plain function over a state record its owner keeps.
// Render thread only, inside the UI pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/draw.h"
#include "ui/tween.h"

namespace nuvra::ui {

inline constexpr std::uint32_t kNoIcon = 0xFFFFFFFFu;

// Which context drew a button in which of its frames.
struct FrameStamp {
    std::uint64_t context = 0;
    std::uint64_t frame = 0;
};

struct ButtonStyle {
    std::optional<BackdropSpec> backdrop;  // present: a frosted backdrop panel as background
    Rgba fill{1, 1, 1, 0.08f};
    Rgba fill_hovered{1, 1, 1, 0.14f};
    Rgba fill_pressed{1, 1, 1, 0.18f};
    Rgba fill_disabled{96.0f / 255, 96.0f / 255, 96.0f / 255, 0.03f};
    Rgba text{1, 1, 1, 0.95f};
    Rgba text_disabled{1, 1, 1, 0.25f};
    Rgba icon{1, 1, 1, 0.95f};
    Rgba icon_disabled{1, 1, 1, 0.25f};
    Rgba border{1, 1, 1, 0.12f};
    std::uint64_t transition_ms = 150;
    float inset_x = 0, inset_y = 0;  // the painted background and the focus rect shrink by these
    std::optional<Rgba> text_hovered, icon_hovered, border_hovered;
    float border_width = 1;
    float corner_radius = 8;
    float icon_size = 20;
    float left_margin = 18;
    bool is_centred = false;
    bool has_shadow = false;
    std::uint8_t font_size = 6;
};

struct ButtonState {
    ButtonState() : widget(new_widget_id()) {}

    ButtonStyle style;
    std::optional<FrameStamp> current_stamp, previous_stamp;
    ColorTween fill, icon, border, text;
    Tween hover;
    Tween enabled{.from = 1, .to = 1};
    std::uint64_t widget;
    std::array<bool, 2> pressed_inside{};
    bool is_initialised = false;
};

struct ButtonParams {
    std::string_view label;  // empty: no label
    Rect rect;
    std::uint32_t icon = kNoIcon;
    bool is_disabled = false;
};

struct ButtonVisuals {
    Rgba fill, icon, border, text;
    float hover = 0;    // may overshoot 1 (back-out)
    float enabled = 0;  // 0..1
    bool is_clicked = false, is_highlighted = false, is_held = false;
};

struct ButtonResponse {
    bool is_clicked = false;
    bool is_highlighted = false;  // hovered, or focused
    bool is_held = false;
};

struct ResetButtonState {
    ResetButtonState() : widget(new_widget_id()) {}

    Tween alpha;
    std::uint64_t widget;
    std::array<bool, 2> pressed_inside{};
    bool is_initialised = false;
};

struct ResetButtonParams {
    float centre_x = 0, centre_y = 0;
    bool is_enabled = false;
};

struct ToggleState {
    ToggleState() : widget(new_widget_id()) {}

    ColorTween track;
    Tween knob;  // 0 left (off), 1 right (on)
    std::uint64_t widget;
    Rgba track_off{1, 1, 1, 0.16f}, track_on = kAccent;
    Rgba track_off_hovered{1, 1, 1, 0.28f}, track_on_hovered{0.2f, 221.0f / 255, 1, 1};
    Rgba track_disabled{96.0f / 255, 96.0f / 255, 96.0f / 255, 0.03f};
    Rgba knob_colour{1, 1, 1, 1}, knob_disabled{1, 1, 1, 0.1f};
    std::uint64_t transition_ms = 150;
    float knob_margin = 3;
    std::array<bool, 2> pressed_inside{};
    bool is_initialised = false;
};

struct ToggleParams {
    Rect rect;
    bool is_on = false;
    bool is_disabled = false;
};

struct ToggleResponse {
    bool value = false;  // the caller stores it
    bool is_changed = false;
};

// The wider of two texts at font-size index 4, measured again only when either text changes.
struct TextWidthCache {
    std::optional<std::pair<std::string, std::string>> texts;
    std::uint8_t size_index = 0;
    float width = 0;
};

// Input and transitions only; draws nothing.
ButtonVisuals button_behaviour(ButtonState& state, UiContext& ctx, Instant now, Rect rect, bool is_disabled);
// Shadow and background only.
void button_paint(const ButtonState& state, UiContext& ctx, Rect rect, const ButtonVisuals& visuals);
// Behaviour, background, then icon and label.
ButtonResponse button_draw(ButtonState& state, UiContext& ctx, Instant now, const ButtonParams& params);

// A small round icon button (28 x 28 hit square around the centre) that value rows place after
// their slider; callers enable it while the value differs from its default. Returns clicked.
bool reset_button_draw(ResetButtonState& state, UiContext& ctx, Instant now, const ResetButtonParams& params);

// An on/off switch; a click or an activate key flips the value it reports.
ToggleResponse toggle_draw(ToggleState& state, UiContext& ctx, Instant now, const ToggleParams& params);

float max_text_width_cached(TextWidthCache& cache, UiContext& ctx, std::string_view a, std::string_view b);

}  // namespace nuvra::ui
