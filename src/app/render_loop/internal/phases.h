// The phases of `run`: the start-up steps, the phases of one loop iteration in the order the loop
// calls them, and the teardown. Each phase is an operation on the loop state that returns at once
// when it has nothing to do. Render thread only.
#pragma once

#include "app/render_loop/internal/loop_state.h"
#include "core/result.h"

namespace nuvra::app::render_loop::internal {

// ---- Start-up, in this order (startup.cpp) --------------------------------------------------
// The graphics card and the device "nuvra-main" with its gated queue.
Result<void> create_device(LoopState& loop);
// The display's colour, the surface format and the first configuration at the window's size.
Result<void> set_up_presentation(LoopState& loop);
// The UI's GPU objects, the first frame (the bridge from the boot splash), and the pipeline
// warm-up when the launch carries a file.
Result<void> set_up_ui_and_first_frame(LoopState& loop);
// The main UI context with its fonts (from the "ui-fonts" prefetch, else loaded here) and its
// renderer (icon masks from the "icon-atlas" prefetch, else built here).
void build_main_ui(LoopState& loop);
// The pointer pictures for the cursor passes (from the "cursor-sprites" prefetch, else decoded here).
void load_cursor_images(LoopState& loop);
// The render thread's workers and services, then the pipeline warm-up of a launch without a file.
Result<void> start_workers(LoopState& loop);
// The playlist sorter in the order of the settings, its shuffle seeded from the clock.
void create_playlist_sorter(LoopState& loop);

// ---- One iteration, in this order (frame_loop.cpp calls them) -------------------------------
void loop_head(LoopState& loop);              // frame start, stall check
void take_player_commands(LoopState& loop);   // player commands and the settings they change
void follow_display_and_surface(LoopState& loop);  // resize, frame cap, display and luminance
void run_output_sessions(LoopState& loop);   // queued toasts; the 3D outputs' sessions
void keep_render_targets(LoopState& loop);   // the video pipeline's output and targets, export preview
void take_requests(LoopState& loop);         // the requests that arrived for the render side
void keep_playlist_order(LoopState& loop);   // order requests, finished sorts, the published order
void begin_ui_frame(LoopState& loop);        // the main UI frame: size, pointer slot 0, wheel
void check_ui_activity(LoopState& loop);     // whether the UI animates (toasts up, a tween running)
void decide_frame_activity(LoopState& loop); // the frame activity verdict and idle throttle
void run_ui_pass(LoopState& loop);           // the UI pass: the overlays every frame shows (toasts)
void end_ui_frame(LoopState& loop);          // after the UI pass: the text engine's cache upkeep
void compose_and_present(LoopState& loop);   // the frame composition and its presentation
void loop_tail(LoopState& loop);             // flush of staged writes, pacing to the display

// ---- Teardown (teardown.cpp) ----------------------------------------------------------------
void tear_down(LoopState& loop);

// ---- Shared by the phases ---------------------------------------------------------------------
// The window's client size as the window procedure last wrote it (0 x 0 while minimised).
Size2 client_size(const LoopState& loop);
// Configures the surface to `size` when the headset's frame loop allows it now; true when done.
bool reconfigure_surface(LoopState& loop, Size2 size);

}  // namespace nuvra::app::render_loop::internal
