// The editor's inspector panel at the left or right window edge: its width (20 % of the window
// within 340..440, or the width the user dragged, never more than half), its slide-in offset,
// depth step, fade and interactivity, the rects that keep the pointer from what lies below, and
// the resize handle on its inner edge. The caller draws the content into the rect it is given.
// Render thread only.
#pragma once

#include <functional>
#include <optional>

#include "ui/scroll.h"

namespace nuvra::ui {

struct SidePanelParams {
    float window_width = 0;
    bool is_left = false;
    float height = 0;
    float slide = 0;
    std::optional<float> stored_width;
    bool is_compact = false;  // floats 12 in from the top and bottom, without a resize edge
    bool is_open = false;     // takes input and can be resized
    float fade = 1;
};

// The panel's width in a window `window_width` wide.
float side_panel_width(float window_width, std::optional<float> stored_width);

// Runs the frame and calls `content` with the panel rect inside the panel's groups.
void editor_side_panel_frame(UiContext& ctx, Instant now, const SidePanelParams& params, ResizeHandleState& resize,
                             ResizeHandleResponse& resize_result, const std::function<void(Rect)>& content);

}  // namespace nuvra::ui
