// The button: a rounded rect with an optional icon and label that colours itself on hover, press
// and disable, may cast a soft shadow that grows on hover, and activates by pointer click or by
// the focus system's activate keys. A plain function over a state record its owner keeps.
// Render thread only, inside the UI pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

// Input and transitions only; draws nothing.
ButtonVisuals button_behaviour(ButtonState& state, UiContext& ctx, Instant now, Rect rect, bool is_disabled);
// Shadow and background only.
void button_paint(const ButtonState& state, UiContext& ctx, Rect rect, const ButtonVisuals& visuals);
// Behaviour, background, then icon and label.
ButtonResponse button_draw(ButtonState& state, UiContext& ctx, Instant now, const ButtonParams& params);

}  // namespace nuvra::ui
