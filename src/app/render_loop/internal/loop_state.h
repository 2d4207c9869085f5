// The render loop's state: one record, owned by the render thread alone, holding every
// per-frame and cross-frame value of the phases. Whatever another thread must see goes through
// the shared window state. Each block names the phases that own it. Render thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/controllers/external_audio.h"
#include "app/render_loop/audio_device/audio_device.h"
#include "app/render_loop/control/frame_control.h"
#include "app/render_loop/internal/display_outputs.h"
#include "app/render_loop/internal/chapter_steps.h"
#include "app/render_loop/internal/drops.h"
#include "app/render_loop/internal/depth_phase.h"
#include "app/render_loop/internal/editor_state.h"
#include "app/render_loop/internal/frame_activity.h"
#include "app/render_loop/internal/frame_input.h"
#include "app/render_loop/internal/frame_intervals.h"
#include "app/render_loop/internal/gamepad_input.h"
#include "app/render_loop/internal/gpu_setup.h"
#include "app/render_loop/internal/input_edges.h"
#include "app/render_loop/internal/media.h"
#include "app/render_loop/internal/pacing.h"
#include "app/render_loop/internal/picture_colour.h"
#include "app/render_loop/internal/pipeline_warmup.h"
#include "app/render_loop/internal/subtitles.h"
#include "app/render_loop/internal/surface_rules.h"
#include "app/render_loop/internal/ui_frame.h"
#include "app/render_loop/internal/ui_gpu.h"
#include "app/render_loop/internal/veil.h"
#include "app/render_loop/internal/video_output.h"
#include "app/render_loop/playlist_sort/playlist_sort.h"
#include "native/shell/render_window.h"
#include "settings/writer.h"
#include "ui/baked/baked.h"
#include "ui/context.h"
#include "ui/overlay/perf_panel.h"
#include "ui/renderer/logo.h"
#include "ui/renderer/renderer.h"
#include "ui/root/root_state.h"
#include "ui/toasts/toasts.h"
#include "update_check/update_check.h"

namespace nuvra::ui::text {
class FontPrefetch;
}

namespace nuvra::app::render_loop::internal {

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

// This iteration's facts, made fresh at the loop head and filled by the phases in order.
struct FrameFacts {
    bool ui_active = false;        // the UI activity check's verdict
    bool picture_changed = false;  // a phase put a new picture on screen or rebuilt what draws it
    bool source_in_motion = false;
    bool video_playing = false;
    bool start_screen_up = true;   // no source is open
    bool overlay_shown = false;    // the start screen's overlay is drawn (set by the UI frame begin)
    bool ui_layer = false;         // the UI layer is drawn this frame
    bool canvases_emptied = false;  // the UI phase asked for the per-eye UI canvases to be emptied
    bool busy_requested = false;   // the UI pass asked for the busy pointer
    ActivityVerdict activity;
    bool submitted = false;        // a frame went to the window (or a ring) this iteration
};

// What the frame composition keeps across frames.
struct CompositionState {
    std::optional<DrawnSnapshot> last_drawn;     // absent before the first drawn frame
    std::optional<Clock::time_point> busy_since;  // the busy condition's start
    bool busy_drawn = false;                      // this frame shows the busy pointer
    float drawn_sweep = 0, drawn_turn = 0;        // as the last frame that showed it drew it
    bool previous_pulse = false;                  // the activity verdict's, across frames
    bool redraw_owed = false;                     // one more frame must be drawn
    std::optional<Clock::time_point> last_present;
    bool presented_last_iteration = false;  // the time after it is the next iteration's "post"
    bool first_presented = false;
};

// The main UI surface: its context, begun every iteration and filled by the UI pass, and what
// the UI frame begin keeps across frames.
struct MainUi {
    ui::UiContext context;
    PointerCounters pointer;  // the window's button counters as last handed to the UI
    std::int64_t wheel_taken = 0;  // raw wheel amount (120 a notch) handed to the UI since start
    ui::PerfPanelState perf_panel;  // the performance panel (P)
    ui::UiRootState root;           // the long-lived widget states
};

struct LoopState {
    LoopState(native::shell::RenderThreadStart& start, std::shared_ptr<ui::text::FontPrefetch> fonts,
              ui::baked::BakedPrefetch<ui::baked::IconAtlas> icons = nullptr,
              ui::baked::BakedPrefetch<ui::baked::CursorImages> cursors = nullptr)
        : shell(*start.shell), state(*start.state), state_owner(start.state), settings(start.settings), font_prefetch(std::move(fonts)),
          icon_prefetch(std::move(icons)), cursor_prefetch(std::move(cursors)) {}

    native::shell::Win32Shell& shell;
    native::shell::SharedWindowState& state;
    std::shared_ptr<native::shell::SharedWindowState> state_owner;  // for threads that outlive a frame
    settings::SettingsSnapshot settings;  // as read at start, with the run's corrections

    std::unique_ptr<native::shell::FrameTimer> timer;
    std::unique_ptr<GpuSetup> gpu;
    std::optional<UiGpuResources> ui_gpu;
    VeilLayer veil;
    // The picture drawn in the video pipeline's place while no pipeline exists (a still or a
    // capture attached by the opening flow); none on the start screen.
    std::optional<RgbaPassthrough> shown_picture;
    VideoOutput video;  // the video pipeline, once a source is shown through it
    MediaState media;   // the open source, its sound and the opens under way
    DepthLoop depth;    // the depth worker and the depth of the shown flat source
    PictureColourState picture_colour;  // the ambient colour's detector and timing
    ChapterState chapters;              // the playing title's chapters and the steps asked for
    SubtitleAnnouncement subtitle_announcement;  // the subtitle selection the worker last heard of
    SubtitleDisplayState subtitles;  // the layout of the due cues and the layer's depth
    std::optional<settings::SettingsWriter> settings_writer;  // absent: settings last this session only
    // The player commands' side of the loop; made once the writer runs. Its settings are the
    // ones in force, with what the commands changed.
    std::optional<::nuvra::app::render_loop::control::FrameControl> control;
    // The video pipeline's throwaway build for the warm-up.
    PipelineWarmupBuild video_pipeline_warmup;
    std::optional<NamedThread> warmup_thread;  // joined at teardown, before the device goes

    bool launch_has_file = false;    // the launch asked to open something at start
    Clock::time_point loop_start{};  // the start screen's animations run on cycles from here
    FramePacer pacer;
    PhaseTimes own_phases;           // the loop's own figures for the stall summary
    SurfaceState surface;
    FrameFacts frame;
    CompositionState composition;
    FrameIntervalHistory intervals;

    std::shared_ptr<ui::text::FontPrefetch> font_prefetch;  // "ui-fonts", taken when the UI is built
    std::optional<MainUi> main_ui;                           // built at start-up
    ui::baked::BakedPrefetch<ui::baked::IconAtlas> icon_prefetch;  // "icon-atlas", taken by the renderer
    std::optional<ui::UiRenderer> ui_renderer;  // draws the main UI; absent when it could not be made
    std::optional<ui::LogoTexture> logo;          // the logo picture for the places that show it
    ui::baked::BakedPrefetch<ui::baked::CursorImages> cursor_prefetch;  // "cursor-sprites"
    std::optional<ui::baked::CursorImages> cursor_images;  // the pointer pictures for the cursor passes

    ui::toasts::ToastList toasts;
    DisplayOutputs outputs;  // the Katanga hand-off and the other outputs beside the window
    // The update check's notice and the version last shown from it.
    std::shared_ptr<update_check::UpdateNotice> update_notice;
    std::optional<update_check::AvailableUpdate> shown_update;
    // Sound tracks in files beside the open video, for the audio track menu.
    std::shared_ptr<controllers::ExternalAudioSlot> external_audio = std::make_shared<controllers::ExternalAudioSlot>();
    std::vector<controllers::ExternalAudioTrack> external_audio_tracks;
    audio_device::DeviceFollow audio_device;  // the output device as last looked at
    EditorState editor;  // looks, stacks of this run, the open editor session
    InputSnapshot seen_input;  // the input edges as last reported
    GamepadInput gamepad;      // game controllers, once "gamepad-open" has answered

    // The open playlist and its order; the sorter exists from the workers' start-up step on.
    playlist::Playlist playlist;
    std::optional<PlaylistSorter> playlist_sorter;
    // A folder's new playlist waits for its sort before its first entry opens.
    bool open_first_entry_after_sort = false;
    DropState drops;  // the folder workers and the playlist panel's edits
};

}  // namespace nuvra::app::render_loop::internal
