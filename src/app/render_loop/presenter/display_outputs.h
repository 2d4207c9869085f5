// The presenter's side of the 3D display outputs beside the window (native/display holds the
// outputs themselves): the Leia SR step (no SR runtime exists on this platform: choosing it gives
// the notice and the flat picture), the Katanga hand-off session started and stopped as the
// window state asks, the notice of a refused frame-packing route, and the ring frame that feeds
// the hand-off. Render thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "native/display/frame_packing.h"
#include "native/display/katanga_session.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"
#include "settings/output_mode.h"

namespace nuvra::app::render_loop::presenter {

struct FrameFacts;
struct Presenter;
struct UiDraw;

struct DisplayOutputs {
    std::optional<native::display::KatangaSession> katanga;  // the pair as started is two eyes wide
    bool leia_left = false;                  // Leia SR was left while fullscreen
    native::display::FramePackingMethod frame_packing_seen = native::display::FramePackingMethod::None;  // as last seen
};

// The output the picture is drawn for, from the mode the window state asks for: Leia SR and
// Katanga after they were left show the flat picture (the left eye), and a refused frame-packed
// fullscreen keeps the windowed output.
settings::OutputMode shown_output_mode(settings::OutputMode asked, settings::OutputMode windowed, bool fullscreen,
                                       native::shell::OutputFallback output_fallback, bool frame_packing_refused);

void run_leia_session(DisplayOutputs& outputs, native::shell::Win32Shell& shell, native::shell::SharedWindowState& state);
void run_katanga_and_frame_packing(Presenter& presenter, native::shell::SharedWindowState& state);
// After the window's frame: the same composition into the next free ring slot, published to the
// hand-off's consumer.
void produce_ring_frame(Presenter& presenter, const FrameFacts& frame, const UiDraw& ui);
// Teardown: stops the hand-off and drains its ring while the device still exists.
void end_display_outputs(Presenter& presenter);

}  // namespace nuvra::app::render_loop::presenter
