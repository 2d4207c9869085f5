#include "app/render_loop/render_loop.h"

#include "app/render_loop/depth/depth_loop.h"
#include "app/render_loop/depth/picture_colour.h"
#include "app/render_loop/internal/phases.h"
#include "app/render_loop/library/library.h"
#include "app/render_loop/playback/playback.h"
#include "app/render_loop/presenter/presenter.h"
#include "app/render_loop/ui_layer/ui_layer.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";

using namespace internal;
using presenter::Clock;

// The render loop's subsystems, owned here and handed to each phase as it needs them. The
// presenter comes first, so that everything made on its device goes before the device.
struct Loop {
    Loop(native::shell::RenderThreadStart& start, StartPrefetches prefetches)
        : shell(*start.shell), state(*start.state), state_owner(start.state), settings(start.settings) {
        ui.font_prefetch = std::move(prefetches.fonts);
        ui.icon_prefetch = std::move(prefetches.icons);
        ui.cursor_prefetch = std::move(prefetches.cursors);
    }

    native::shell::Win32Shell& shell;
    native::shell::SharedWindowState& state;
    std::shared_ptr<native::shell::SharedWindowState> state_owner;  // for threads that outlive a frame
    control::SettingsInForce settings;  // as read at start, with the run's corrections and the commands' changes

    presenter::Presenter presenter;
    ui_layer::UiLayer ui;
    playback::Playback playback;
    depth::DepthLoop depth;                    // the depth worker and the depth of the shown flat source
    depth::PictureColourState picture_colour;  // the ambient colour's detector and timing
    library::Library library;
    PlayerCommands commands;
    presenter::FrameFacts frame;
    bool launch_has_file = false;  // the launch asked to open something at start
};

// ---- Start-up, in this order ------------------------------------------------------------------

// The commanded values are seeded from settings before the window shows its first picture: keys
// pressed from then on, while the UI is still being built, change them instead of being
// overwritten by the seed. Then the UI's GPU objects, the bridge frame and the main UI.
void set_up_ui_and_first_frame(Loop& loop) {
    loop.commands.control.emplace(loop.state, loop.settings.current());
    loop.launch_has_file = !loop.state.inbox.empty();
    if (loop.launch_has_file)
        presenter::start_pipeline_warmup(loop.presenter, loop.state, depth::video_depth_input_size(loop.settings.current().depth));
    presenter::create_ui_canvases(loop.presenter);
    presenter::present_first_frame(loop.presenter, loop.shell);
    ui_layer::build_main_ui(loop.ui, loop.presenter.gpu.get());
    ui_layer::load_cursor_images(loop.ui);
    presenter::create_ui_compositor(loop.presenter, loop.state);
}

// The render thread's workers and services, then the pipeline warm-up of a launch without a file.
Result<void> start_workers(Loop& loop) {
    if (auto started = ui_layer::start_update_check(loop.ui); !started) return started;
    apply_window_preferences(loop.settings, loop.shell, loop.state);
    start_settings_writer(loop.commands, loop.settings);
    playback::load_looks(loop.playback.editor);
    if (auto started = depth::start_depth_worker(loop.depth, loop.settings); !started) return started;
    loop.presenter.loop_start = Clock::now();
    ui_layer::start_gamepad_open(loop.ui.gamepad);
    library::create_playlist_sorter(loop.library, loop.settings, loop.state);
    library::resume_after_relaunch(loop.library, loop.playback, loop.state, loop.settings);
    if (!loop.launch_has_file)
        presenter::start_pipeline_warmup(loop.presenter, loop.state, depth::video_depth_input_size(loop.settings.current().depth));
    presenter::install_test_source(loop.presenter, loop.state);
    return {};
}

// The graphics card and its device, the presentation surface, the UI and the first frame, then
// the workers.
Result<void> start_up(Loop& loop) {
    if (auto step = presenter::create_device(loop.presenter, loop.shell, loop.state, loop.settings); !step) return step;
    loop.playback.media.texture_cap = std::max(loop.presenter.gpu->device.limits().max_texture_dimension_2d, 1u);
    if (auto step = presenter::set_up_presentation(loop.presenter, loop.shell, loop.state); !step) return step;
    set_up_ui_and_first_frame(loop);
    return start_workers(loop);
}

// ---- One iteration per displayed frame: the phases in their fixed order ----------------------------

// Frame start, the player commands, game controllers, and the window's display and surface.
void begin_frame(Loop& loop) {
    presenter::loop_head(loop.presenter, loop.frame, loop.state);
    take_player_commands(loop.commands, loop.settings, loop.library, loop.playback, loop.state);
    ui_layer::take_controller_input(loop.ui.gamepad, loop.shell, loop.state);
    presenter::follow_display_and_surface(loop.presenter, loop.frame, loop.shell, loop.state, loop.ui.draw().renderer);
}

// The 3D outputs' sessions, the notices and sound devices to follow, and the video output kept in
// line with the window.
void follow_outputs(Loop& loop) {
    presenter::run_leia_session(loop.presenter.outputs, loop.shell, loop.state);
    presenter::run_katanga_and_frame_packing(loop.presenter, loop.state);
    ui_layer::show_update_notice(loop.ui, loop.state);
    playback::take_external_audio(loop.playback);
    playback::follow_audio_output(loop.playback, loop.state, loop.settings);
    ui_layer::take_queued_toasts(loop.ui, loop.state);
    presenter::keep_video_output(loop.presenter, loop.frame, loop.settings, loop.state);
}

// The requests that arrived for the render side, the finished opens, and the playlist's order,
// folders and edits.
void take_requests(Loop& loop) {
    ui_layer::lock_ui_for_launch(loop.playback.media.current.has_value(), loop.state);
    library::dispatch_open_requests(loop.library, loop.playback, loop.state, loop.settings);
    library::take_open_dialog_request(loop.state_owner, loop.settings);
    ui_layer::watch_input(loop.ui, loop.state);
    playback::take_open_results(loop.playback, loop.presenter, loop.frame, loop.settings, loop.state);
    library::keep_playlist_order(loop.library, loop.playback, loop.frame, loop.state, loop.settings);
    library::follow_folders_and_playlist_edits(loop.library, loop.playback, loop.presenter.video, loop.frame, loop.state,
                                               loop.settings);
}

// The shown source moves on: its due picture (and the next entry when it ended), its sound
// device, a disc's navigation, the picture's colour, its depth, and its per-file choices.
void advance_sources(Loop& loop) {
    presenter::VideoOutput& video = loop.presenter.video;
    if (playback::advance_playback(loop.playback, loop.library.playlist, video, loop.frame, loop.presenter.clock(),
                                   loop.settings, loop.state))
        library::follow_end_of_entry(loop.library, loop.playback, video, loop.frame, loop.state, loop.settings);
    playback::run_editor(loop.playback, video, loop.frame, loop.state, loop.settings);
    playback::watch_audio_device(loop.playback, loop.state);
    playback::drive_dvd_navigation(loop.playback, loop.state, loop.settings);
    depth::follow_picture_colour(loop.picture_colour, loop.depth, loop.playback.media, video, loop.settings, loop.state);
    depth::run_depth(loop.depth, loop.playback.media, loop.presenter, loop.frame, loop.settings, loop.shell, loop.state);
    playback::commit_per_file_choices(loop.playback, loop.state, loop.settings);
}

// The main UI's frame and the activity verdict, the chapter steps and subtitle selection, the UI
// pass, and the subtitles of the frame.
void run_ui(Loop& loop) {
    ui_layer::begin_ui_frame(loop.ui, loop.presenter.surface.configured, loop.shell, loop.state);
    ui_layer::check_ui_activity(loop.ui, loop.frame, loop.state);
    presenter::decide_frame_activity(loop.frame, loop.presenter.composition, loop.presenter.clock());
    playback::chapters_and_subtitle_selection(loop.playback, loop.state);
    const presenter::GpuSetup* gpu = loop.presenter.gpu.get();
    ui_layer::run_ui_pass(loop.ui, loop.frame, loop.state,
                          gpu ? gpu->stage_timer.results() : std::span<const gpu::GpuStageTimer::StageTime>{});
    ui_layer::end_ui_frame(loop.ui);
    playback::show_subtitles(loop.playback, loop.presenter.video, loop.frame, loop.settings, loop.state);
}

// The frame composed and presented, the ring frame of the hand-off, and the pacing.
void present(Loop& loop) {
    presenter::compose_and_present(loop.presenter, loop.frame, loop.shell, loop.state, loop.ui.draw());
    presenter::produce_ring_frame(loop.presenter, loop.frame, loop.ui.draw());
    presenter::loop_tail(loop.presenter, loop.frame, loop.state);
}

void run_iteration(Loop& loop) {
    begin_frame(loop);
    follow_outputs(loop);
    take_requests(loop);
    advance_sources(loop);
    run_ui(loop);
    present(loop);
}

// ---- Teardown, in this order: what the user may still lose is saved while the device and the
// workers still exist, the settings writer is drained and joined, then every subsystem is
// dropped, the GPU objects last.
void tear_down(Loop& loop) {
    NUVRA_LOG_INFO(kLogTarget, "render thread: main loop exited, tearing down");
    playback::close_editor_session(loop.playback.editor, loop.state, loop.settings);  // the exit is a store moment
    drain_settings_writer(loop.commands, loop.settings, loop.state);
    depth::stop_depth_worker(loop.depth);
    NUVRA_LOG_DEBUG(kLogTarget, "render thread: settings/depth done; dropping subsystems (decoder/audio/thumbnailer/leia/xr/pipeline) next");
    playback::drop_media(loop.playback, loop.state);
    presenter::end_display_outputs(loop.presenter);
    presenter::drop_gpu_objects(loop.presenter);
}

bool exit_requested(const native::shell::SharedWindowState& state) { return state.window.closing.load(); }

}  // namespace

Result<void> run(native::shell::RenderThreadStart start, StartPrefetches prefetches) {
    Loop loop(start, std::move(prefetches));
    if (auto started = start_up(loop); !started) return started;
    // The exit flag is checked before the first iteration and after each one, so an iteration
    // that has begun always runs to its end.
    while (!exit_requested(loop.state)) run_iteration(loop);
    tear_down(loop);
    return {};
}

}  // namespace nuvra::app::render_loop
