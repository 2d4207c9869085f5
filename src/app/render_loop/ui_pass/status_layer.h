// The UI pass's status layer and open requests: the status card (opening, seeking, a drive that
// holds playback up) with its buttons, the centre badges and the buffering spinner, the media
// notice card, the drop overlay and the start screen with its actions; and the routing of the
// frame's open requests to the system's dialogs. Render thread only.
#pragma once

#include "app/render_loop/ui_pass/ui_pass.h"

namespace nuvra::app::render_loop::ui_pass {

// Draws the layer into `ctx` when anything of it can show; returns the logo's placement.
ui::LogoRecord draw_status_layer(const UiPassInputs& in, ui::UiContext& ctx);

// The open requests of the frame (the start screen's, the keys' Ctrl+O and Ctrl+F) to the
// system's open dialog on its own thread.
void route_open_requests(const UiPassInputs& in);

}  // namespace nuvra::app::render_loop::ui_pass
