// The render loop's side of the 3D display outputs beside the window: the Leia SR step (no SR
// runtime exists on this platform: choosing it gives the notice and the flat picture), the
// Katanga hand-off session with its side-by-side ring, the notice of a refused frame-packing
// route, and the ring frame that feeds the hand-off. Render thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "native/display/katanga.h"
#include "native/display/frame_packing.h"
#include "native/display/shared_texture.h"
#include "native/shell/shared_window_state.h"
#include "settings/output_mode.h"

namespace nuvra::app::render_loop::internal {

struct LoopState;

struct KatangaSession {
    native::display::SharedSbsRing ring;
    std::optional<native::display::KatangaPublisher> publisher;  // reset before the ring's release
    std::uint32_t width = 0, height = 0;  // the pair as started (two eyes wide)
};

struct DisplayOutputs {
    std::optional<KatangaSession> katanga;
    bool leia_left = false;                  // Leia SR was left while fullscreen
    native::display::FramePackingMethod frame_packing_seen = native::display::FramePackingMethod::None;  // as last seen
};

// The output the picture is drawn for, from the mode the window state asks for: Leia SR and
// Katanga after they were left show the flat picture (the left eye), and a refused frame-packed
// fullscreen keeps the windowed output.
settings::OutputMode shown_output_mode(settings::OutputMode asked, settings::OutputMode windowed, bool fullscreen,
                                       native::shell::OutputFallback output_fallback, bool frame_packing_refused);

void run_leia_session(LoopState& loop);
void run_katanga_and_frame_packing(LoopState& loop);
// After the window's frame: the same composition into the next free ring slot, published to the
// hand-off's consumer.
void produce_ring_frame(LoopState& loop);
// Teardown: stops the hand-off and drains its ring while the device still exists.
void end_display_outputs(LoopState& loop);

}  // namespace nuvra::app::render_loop::internal
