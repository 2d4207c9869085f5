// The frame's view step: the user's view controls reach the shown picture. Once per frame, after
// the UI pass, the pointer's share the UI left pans a zoomed picture by a drag; then the
// controls (3D strength, convergence, the eye order, the picture's quarter turns, zoom and pan,
// the eye a flat view shows of a packed picture, the projection and the black-bar crop) are
// handed to the video pipeline, and the framing facts the zoom commands read are written back
// to the flat view. Depends on the presenter's video output, playback's shown source, the view
// maths and the shell's window state. Render thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/playback/media.h"
#include "app/render_loop/presenter/frame.h"
#include "app/render_loop/presenter/surface_rules.h"
#include "app/render_loop/presenter/video_output.h"
#include "app/render_loop/view/picking.h"
#include "native/shell/shared_window_state.h"
#include "video/pipeline/types.h"

namespace nuvra::ui {
struct UiContext;
}

namespace nuvra::app::render_loop::frame_view {

struct FrameView {
    // The settings step's copy last handed to the pipeline: it is handed again only when changed.
    std::optional<video::pipeline::DepthSettings> applied;
    std::uint64_t shown_generation = 0;     // the open whose view this is; a new one starts unzoomed
    std::optional<view::PanDrag> pan_drag;  // a drag of the zoomed picture under way
    std::optional<std::uint32_t> presses_seen, releases_seen;  // the left button's counters as last looked at
};

// The left button's press on the picture (not taken by the UI) starts a drag of a zoomed flat
// view; the drag pans it with the pointer until the button is released. `ui`: the main UI's
// context after its pass, none before the UI exists. `dpi_scale`: the window's.
void follow_pointer(FrameView& view, native::shell::SharedWindowState& state, const ui::UiContext* ui, float dpi_scale,
                    const control::SettingsInForce& settings);

// The controls handed to the pipeline of `video` (nothing without one). When an input of the
// pipeline changed the frame is drawn with the whole pipeline.
void keep_frame_view(FrameView& view, presenter::VideoOutput& video, const playback::MediaState& media,
                     presenter::Size2 surface, const control::SettingsInForce& settings,
                     native::shell::SharedWindowState& state, presenter::FrameFacts& frame);

}  // namespace nuvra::app::render_loop::frame_view
