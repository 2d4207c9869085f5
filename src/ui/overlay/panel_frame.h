// The frame every dockable panel is drawn in: a rounded frosted box that slides in from its side
// and fades while it opens or closes, with a title bar (title, close button, a row of icon
// buttons), a resizable inner edge, and its detached look. `title_bar_draw` is the bar alone.
// Plain functions over a state the panel's owner keeps; render thread, inside the UI pass, with
// the panel's layer already entered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/draw.h"
#include "ui/scroll.h"
#include "ui/tween.h"
#include "ui/widget/button.h"

namespace nuvra::ui {

// The look of one panel; the defaults are those of the playlist, settings and subtitle panels.
struct PanelStyle {
    BoxStyle box{.backdrop = BackdropSpec{0.85f, 6, 0.4f},
                 .shadow = ShadowSpec{{0, 0, 0, 0.28f}, 0, 8, 32},
                 .fill = {10.0f / 255, 12.0f / 255, 16.0f / 255, 0.82f},
                 .border = {1, 1, 1, 0.3f},
                 .border_width = 1,
                 .corner_radius = 12};
    Rgba title_bar{1, 1, 1, 0.04f};
    Rgba separator{1, 1, 1, 0.08f};
    Rgba title{1, 1, 1, 0.92f};
    std::uint64_t open_ms = 350, close_ms = 250;
    float title_bar_height = 52;
    float title_inset = 16;
};

// Right: sits at the right and slides out to the right; Left: the same at the left; Floating:
// slides out to the right and has no frame buttons. Only bit 0 picks the direction.
enum class PanelSide : std::uint8_t { Right = 0, Left = 1, Floating = 2 };

enum class FrameButton : std::uint8_t { PutAway = 0, SwitchSide = 1, DetachOrDock = 2, None = 255 };

struct PanelFrameState {
    ButtonState close;
    std::vector<ButtonState> buttons;  // grown to the row's size, never shrunk
    PanelStyle style;
    Tween open;                        // 0 closed, 1 open
    ResizeHandleState resize;
};

struct PanelFrameParams {
    std::optional<std::size_t> active_button;  // drawn in the active look
    std::span<const std::uint32_t> icons;      // the panel's own title-bar buttons
    Rect rect;                                 // when fully open
    std::optional<std::string_view> title;     // absent: no title bar at all
    bool is_resizable = false;
    float min_width = 0, max_width = 0;
    bool is_open = false;
    bool is_detached = false;
    PanelSide side = PanelSide::Right;
    bool has_put_away = false;
    bool has_detach = false;
};

struct IndexedRect {
    std::size_t index = 0;
    Rect rect;
};

struct PanelFrameResponse {
    std::optional<std::size_t> clicked_button;   // index into the panel's own icons
    std::optional<IndexedRect> hovered_button;
    Rect rect;                                   // as drawn this frame (after the slide)
    bool is_close_highlighted = false;
    Rect close_rect;
    std::optional<Rect> free_strip;              // title bar room between the title and the buttons
    ResizeHandleResponse resize;
    FrameButton hovered_frame_button = FrameButton::None;
    Rect hovered_frame_rect;
    float content_alpha = 0;
    bool is_close_clicked = false;
    bool is_drawn = false;
    FrameButton clicked_frame_button = FrameButton::None;
};

PanelFrameResponse panel_frame_draw(PanelFrameState& state, UiContext& ctx, Instant now,
                                    const PanelFrameParams& params);

struct TitleBarResponse {
    std::optional<std::size_t> clicked;  // index into the icons
    std::optional<IndexedRect> hovered;
    Rect free_strip;
    bool is_close_highlighted = false;
    Rect close_rect;
    bool is_close_clicked = false;
};

struct TitleBarParams {
    Rect rect;  // x, y and width; the height is `height`
    std::optional<std::string_view> title;
    float inset = 16;
    float height = 52;
    std::span<const std::uint32_t> icons;
    std::optional<std::size_t> active;
};

// `buttons` holds at least one state per icon; the close button is drawn only with a title.
TitleBarResponse title_bar_draw(ButtonState& close, std::span<ButtonState> buttons, UiContext& ctx, Instant now,
                                const PanelStyle& style, const TitleBarParams& params);

// Icons of the atlas the frame uses.
namespace panel_icon {
inline constexpr std::uint32_t Close = 20, ChevronRight = 2, ChevronLeft = 61, SidebarLeft = 62, SidebarRight = 63,
                               Detach = 95;
}

}  // namespace nuvra::ui
