// Scroll areas and panel resize handles: the two drag behaviours that panels, lists and popups
// share. Both keep a small long-lived state that the caller owns, read the pointer through the
// context's hit tests and return what to draw; the caller draws. Render thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/context.h"

namespace nuvra::ui {

inline constexpr std::uint8_t kNoSlot = 2;

struct ScrollState {
    float offset = 0;       // logical pixels scrolled from the top
    float grab_y = 0;       // pointer y when the thumb drag began
    float grab_offset = 0;  // offset when the thumb drag began
    std::uint8_t dragging_slot = kNoSlot;
};

struct ScrollParams {
    Rect viewport;
    float content_height = 0;
    float wheel_step = 0;       // logical pixels per wheel notch
    bool is_inactive = false;   // no wheel, no hover and no new drag
};

// The bar is 8 logical pixels wide, inset 3 from the viewport's right, top and bottom edges.
struct ScrollOutput {
    float offset = 0;           // clamped; draw the content with it
    float content_width = 0;    // viewport width less 14 when the content scrolls
    float bar_x = 0;
    float track_top = 0, track_height = 0;
    float thumb_top = 0, thumb_height = 0;
    std::uint8_t dragging_slot = kNoSlot;
    bool scrolls = false;
    bool is_thumb_hovered = false;
};

// Takes the wheel when the pointer is over the viewport and no area drawn earlier took it, drags
// the thumb with either pointer, and scrolls a newly focused widget into view.
ScrollOutput scroll_area(ScrollState& state, UiContext& ctx, const ScrollParams& params);

struct ResizeHandleState {
    std::optional<Instant> last_press;  // for double presses
    float grab_x = 0;
    std::uint8_t dragging_slot = kNoSlot;
    float grab_value = 0;
    bool is_active = false;             // hovered or dragged this frame
};

struct ResizeHandleParams {
    float x = 0;               // the edge's logical x
    float y = 0, height = 0;
    float indicator_inset = 0;
    float value = 0;           // the panel's current width
    float min = 0, max = 0;
    bool grows_right = false;  // moving right widens (else moving left widens)
};

struct ResizeHandleResponse {
    bool is_dragging = false;
    float value = 0;           // the clamped new width while dragging, else the current one
    bool is_reset_requested = false;  // a double press asks for the default width
};

// An invisible 8-pixel strip over the edge that either pointer drags; a second press within
// 500 ms asks for a reset instead. While hovered or dragged it asks for the resize cursor (0).
ResizeHandleResponse resize_handle(ResizeHandleState& state, UiContext& ctx, Instant now,
                                   const ResizeHandleParams& params);
// The thin accent line shown while the handle is active.
void resize_handle_indicator(bool is_active, UiContext& ctx, const ResizeHandleParams& params);

}  // namespace nuvra::ui
