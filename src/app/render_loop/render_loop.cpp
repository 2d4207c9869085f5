#include "app/render_loop/render_loop.h"

#include "app/render_loop/internal/chapter_steps.h"
#include "app/render_loop/internal/display_outputs.h"
#include "app/render_loop/internal/file_choices.h"
#include "app/render_loop/internal/drops.h"
#include "app/render_loop/internal/media.h"
#include "app/render_loop/internal/phases.h"
#include "app/render_loop/internal/watch_phase.h"
#include "app/render_loop/internal/picture_colour.h"

namespace nuvra::app::render_loop {
namespace {

using namespace internal;

// One iteration per displayed frame; the phases in their fixed order.
void run_iteration(LoopState& loop) {
    loop_head(loop);
    take_player_commands(loop);
    take_controller_input(loop);
    follow_display_and_surface(loop);
    run_leia_session(loop);
    run_output_sessions(loop);
    keep_render_targets(loop);
    take_requests(loop);
    take_open_results(loop);
    keep_playlist_order(loop);
    follow_folders_and_playlist_edits(loop);
    advance_playback(loop);
    watch_audio_device(loop);
    drive_dvd_navigation(loop);
    follow_picture_colour(loop);
    run_depth(loop);
    commit_per_file_choices(loop);
    begin_ui_frame(loop);
    check_ui_activity(loop);
    decide_frame_activity(loop);
    chapters_and_subtitle_selection(loop);
    run_ui_pass(loop);
    end_ui_frame(loop);
    show_subtitles(loop);
    compose_and_present(loop);
    produce_ring_frame(loop);
    loop_tail(loop);
}

Result<void> start_up(LoopState& loop) {
    if (auto step = create_device(loop); !step) return step;
    if (auto step = set_up_presentation(loop); !step) return step;
    if (auto step = set_up_ui_and_first_frame(loop); !step) return step;
    return start_workers(loop);
}

bool exit_requested(const LoopState& loop) { return loop.state.window.closing.load(); }

}  // namespace

Result<void> run(native::shell::RenderThreadStart start, StartPrefetches prefetches) {
    LoopState loop(start, std::move(prefetches.fonts), std::move(prefetches.icons), std::move(prefetches.cursors));
    if (auto started = start_up(loop); !started) return started;
    // The exit flag is checked before the first iteration and after each one, so an iteration
    // that has begun always runs to its end.
    while (!exit_requested(loop)) run_iteration(loop);
    tear_down(loop);
    return {};
}

}  // namespace nuvra::app::render_loop
