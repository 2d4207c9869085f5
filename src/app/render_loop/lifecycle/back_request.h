// Ending the shown source and answering the user's back request (Escape, the Stop media key).
// The close leaves the loop idle on its start screen with the playlist kept; the back request
// closes one thing per press: an open layer first, then fullscreen, and only then the source.
// Render thread only. Log target nuvra::app::render_loop::lifecycle.
#pragma once

#include <cstdint>

#include "app/render_loop/depth/depth_loop.h"
#include "app/render_loop/library/library.h"
#include "app/render_loop/playback/playback.h"
#include "app/render_loop/presenter/presenter.h"
#include "native/shell/shared_window_state.h"
#include "native/shell/win32_shell.h"

namespace nuvra::app::render_loop::lifecycle {

// What one back request does, first match wins.
enum class BackStep : std::uint8_t {
    Nothing,          // nothing open that a back request ends
    LeaveToLayer,     // a dialog, a text field or the crop mode has the key: it answers it itself
    CloseSettings, ClosePlaylist, CloseSubtitleLines, CloseInfo, ClosePicturePanel,
    LeaveFullscreen,
    CloseSource,
};

// The facts the choice reads.
struct BackFacts {
    bool layer_takes_key = false;  // a modal or native dialog, a focused text field, the crop mode
    bool settings_open = false, playlist_open = false, subtitle_lines_open = false, info_open = false,
         picture_panel_open = false;
    bool fullscreen = false;
    bool source_open = false;
};

BackStep choose_back_step(const BackFacts& facts);
BackFacts back_facts(const native::shell::SharedWindowState& state, bool source_open);

// Ends the shown source: where it stood is remembered for the start screen's play, the depth
// stream is broken (its slots emptied, a new generation), the media (video, sound, subtitles,
// workers) dropped and the start screen shown. The playlist and its current entry stay.
void close_source(playback::Playback& playback, const playlist::Playlist& playlist, presenter::VideoOutput& video,
                  presenter::FrameFacts& frame, depth::DepthLoop& depth, native::shell::SharedWindowState& state);

// One back request: the step `choose_back_step` picks, carried out.
BackStep handle_back_request(library::Library& library, playback::Playback& playback, presenter::VideoOutput& video,
                             presenter::FrameFacts& frame, depth::DepthLoop& depth, native::shell::Win32Shell& shell,
                             native::shell::SharedWindowState& state);

}  // namespace nuvra::app::render_loop::lifecycle
