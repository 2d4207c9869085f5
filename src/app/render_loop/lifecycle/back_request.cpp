#include "app/render_loop/lifecycle/back_request.h"

#include "logging/logging.h"

namespace nuvra::app::render_loop::lifecycle {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::lifecycle";

// Closes the panel the step names; true when it was one.
bool close_panel(BackStep step, native::shell::SharedWindowState& state) {
    native::shell::PlayerControl& control = state.playback;
    switch (step) {
        case BackStep::CloseSettings: control.settings_open = false; return true;
        case BackStep::ClosePlaylist: control.playlist_open = false; return true;
        case BackStep::CloseSubtitleLines: control.subtitle_lines_open = false; return true;
        case BackStep::CloseInfo: control.info_open = false; return true;
        case BackStep::ClosePicturePanel: state.ui.p_panel_shown = false; return true;
        default: return false;
    }
}

}  // namespace

BackStep choose_back_step(const BackFacts& facts) {
    if (facts.layer_takes_key) return BackStep::LeaveToLayer;
    if (facts.settings_open) return BackStep::CloseSettings;
    if (facts.playlist_open) return BackStep::ClosePlaylist;
    if (facts.subtitle_lines_open) return BackStep::CloseSubtitleLines;
    if (facts.info_open) return BackStep::CloseInfo;
    if (facts.picture_panel_open) return BackStep::ClosePicturePanel;
    if (facts.fullscreen) return BackStep::LeaveFullscreen;
    if (facts.source_open) return BackStep::CloseSource;
    return BackStep::Nothing;
}

BackFacts back_facts(const native::shell::SharedWindowState& state, bool source_open) {
    return BackFacts{
        .layer_takes_key = state.ui.modal_open || state.ui.native_dialog_open || state.ui.crop_mode ||
                           state.keys.text_input_focused,
        .settings_open = state.playback.settings_open,
        .playlist_open = state.playback.playlist_open,
        .subtitle_lines_open = state.playback.subtitle_lines_open,
        .info_open = state.playback.info_open,
        .picture_panel_open = state.ui.p_panel_shown,
        .fullscreen = state.output.fullscreen,
        .source_open = source_open,
    };
}

void close_source(playback::Playback& playback, const playlist::Playlist& playlist, presenter::VideoOutput& video,
                  presenter::FrameFacts& frame, depth::DepthLoop& depth, native::shell::SharedWindowState& state) {
    playback::remember_for_start_screen(playback, playlist, false);
    depth::break_depth_stream(depth);
    playback::return_to_start_screen(playback, video, frame, state);
}

BackStep handle_back_request(library::Library& library, playback::Playback& playback, presenter::VideoOutput& video,
                             presenter::FrameFacts& frame, depth::DepthLoop& depth, native::shell::Win32Shell& shell,
                             native::shell::SharedWindowState& state) {
    const BackStep step = choose_back_step(back_facts(state, playback.media.current.has_value()));
    if (close_panel(step, state)) return step;
    if (step == BackStep::LeaveFullscreen) {
        shell.toggle_fullscreen();
    } else if (step == BackStep::CloseSource) {
        NUVRA_LOG_INFO(kLogTarget, "back request: closing '{}'", playback.media.current->path);
        close_source(playback, library.playlist, video, frame, depth, state);
    }
    return step;
}

}  // namespace nuvra::app::render_loop::lifecycle
