// The presenter: the render loop's GPU from set-up to teardown (device "nuvra-main", its gated
// queue, the window's surface), the video pipeline's output that sources feed, the composition of
// each frame and its presentation, the pacing to the display, and the 3D outputs beside the
// window. Depends on gpu, video/pipeline, native/display and the shell's window. Render thread.
#pragma once

#include <memory>
#include <optional>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/presenter/composition.h"
#include "app/render_loop/presenter/display_outputs.h"
#include "app/render_loop/presenter/frame.h"
#include "app/render_loop/presenter/frame_intervals.h"
#include "app/render_loop/presenter/gpu_setup.h"
#include "app/render_loop/presenter/pacing.h"
#include "app/render_loop/presenter/pipeline_warmup.h"
#include "app/render_loop/presenter/surface_rules.h"
#include "core/thread.h"
#include "native/shell/win32_shell.h"

namespace nuvra::app::render_loop::presenter {

// The window surface as the display phase keeps it in line with the window.
struct SurfaceState {
    Size2 configured;                      // the size last configured, each side at least 1
    bool reconfigure_pending = false;      // configure again before the next acquisition
    bool surface_hidden = false;           // from the first occluded answer until a success
    std::optional<PendingSize> pending;    // a new size resting while the headset runs
    std::uint32_t display_generation = 0;  // the window's display-change counter, last seen
    std::optional<Clock::time_point> last_display_check;
    std::optional<float> sdr_white_nits, peak_nits;  // the luminance description in force
    float white_scale = 1.0f;
    AcquireStats acquire;
    std::uint32_t paint_requests_seen = 0;  // the window's exposures, as last seen
    std::uint32_t resize_requests_seen = 0;  // the window's resizes, as last seen: presented frames answer them
};

// What the frame composition keeps across frames.
struct CompositionState {
    std::optional<DrawnSnapshot> last_drawn;     // absent before the first drawn frame
    std::optional<Clock::time_point> busy_since;  // the busy condition's start
    bool busy_drawn = false;                      // this frame shows the busy pointer
    float drawn_sweep = 0, drawn_turn = 0;        // as the last frame that showed it drew it
    bool previous_pulse = false;                  // the activity verdict's, across frames
    std::optional<Clock::time_point> last_present;
    bool presented_last_iteration = false;  // the time after it is the next iteration's "post"
    bool first_presented = false;
};

// Members in this order, so that everything made on the device goes before the device.
struct Presenter {
    std::unique_ptr<native::shell::FrameTimer> timer;
    std::unique_ptr<GpuSetup> gpu;
    std::optional<UiGpuResources> ui_gpu;
    VeilLayer veil;
    // The picture drawn in the video pipeline's place while no pipeline exists (a still or a
    // capture attached by the opening flow); none on the start screen.
    std::optional<RgbaPassthrough> shown_picture;
    VideoOutput video;  // the video pipeline, once a source is shown through it
    // The video pipeline's throwaway build for the warm-up.
    PipelineWarmupBuild video_pipeline_warmup;
    std::optional<NamedThread> warmup_thread;  // joined at teardown, before the device goes
    Clock::time_point loop_start{};
    FramePacer pacer;
    PhaseTimes own_phases;  // the loop's own figures for the stall summary
    SurfaceState surface;
    CompositionState composition;
    FrameIntervalHistory intervals;
    DisplayOutputs outputs;  // the Katanga hand-off and the other outputs beside the window

    FrameClock clock() const { return {loop_start, pacer.frame_cap(), pacer.last_frame_ms()}; }
};

// ---- Start-up, in this order ------------------------------------------------------------------
// The graphics card and the device "nuvra-main" with its gated queue; a persisted software pick
// the picker no longer offers is dropped from `settings`.
Result<void> create_device(Presenter& presenter, native::shell::Win32Shell& shell, native::shell::SharedWindowState& state,
                           control::SettingsInForce& settings);
// The display's colour, the surface format and the first configuration at the window's size.
Result<void> set_up_presentation(Presenter& presenter, native::shell::Win32Shell& shell,
                                 native::shell::SharedWindowState& state);
// The UI canvases and the logo's pipeline at the surface's size: what the first frame draws.
void create_ui_canvases(Presenter& presenter);
// The frame the window shows at once, before the rest of start-up: the bridge from the boot
// splash. A window that has no picture to give now skips it; the loop's first frame follows.
void present_first_frame(Presenter& presenter, native::shell::Win32Shell& shell);
// The UI's compositor and backdrop blur (none while the window state turned the backdrop off).
void create_ui_compositor(Presenter& presenter, const native::shell::SharedWindowState& state);
// The video pipeline's warm-up thread, which compiles its shaders ahead of the first source;
// `depth_input_size` is what the first flat video will ask the depth stage for.
void start_pipeline_warmup(Presenter& presenter, const native::shell::SharedWindowState& state,
                           std::uint16_t depth_input_size);
// With NUVRA_TEST_SOURCE=1: the pipeline for the built-in test picture, and the picture in it.
void install_test_source(Presenter& presenter, const native::shell::SharedWindowState& state);

// ---- One iteration, in the loop's order ----------------------------------------------------------
// Frame start: the previous iteration measured (stalls logged), this frame's facts made fresh.
void loop_head(Presenter& presenter, FrameFacts& frame, native::shell::SharedWindowState& state);
// Exposures and resizes, the frame cap, the display's colour and luminance. A new surface
// format rebuilds the UI's pipelines and `ui_renderer`'s.
void follow_display_and_surface(Presenter& presenter, FrameFacts& frame, native::shell::Win32Shell& shell,
                                native::shell::SharedWindowState& state, ui::UiRenderer* ui_renderer);
// The video pipeline kept in line with the window, before the composition: the output mode's
// packing, the surface's size and colour, the settings' output choices and the background and
// edge blocks. Marks the frame's picture changed when an input of the pipeline changed.
void keep_video_output(Presenter& presenter, FrameFacts& frame, const control::SettingsInForce& settings,
                       const native::shell::SharedWindowState& state);
// The frame activity verdict and the idle throttle.
void decide_frame_activity(FrameFacts& frame, CompositionState& composition, const FrameClock& clock);
// Whether the frame is drawn at all; then the composition and its presentation to the window.
void compose_and_present(Presenter& presenter, FrameFacts& frame, native::shell::Win32Shell& shell,
                         native::shell::SharedWindowState& state, UiDraw ui);
// The flush of staged writes and the pacing to the display.
void loop_tail(Presenter& presenter, const FrameFacts& frame, native::shell::SharedWindowState& state);

// ---- Teardown -----------------------------------------------------------------------------------
// Every object made on the device, then the device: surface, device, instance.
void drop_gpu_objects(Presenter& presenter);

// ---- Shared by the phases -------------------------------------------------------------------------
// The window's client size as the window procedure last wrote it (0 x 0 while minimised).
Size2 client_size(const native::shell::SharedWindowState& state);
// Configures the surface to `size` when the headset's frame loop allows it now; true when done
// (the new swap chain then owes a frame).
bool reconfigure_surface(Presenter& presenter, FrameFacts& frame, native::shell::SharedWindowState& state, Size2 size);

}  // namespace nuvra::app::render_loop::presenter
