// The render loop's side of the player-control block: once per frame it takes what the commands
// asked for (counters that moved, accumulators and one-shot requests swapped to zero), reads the
// playback values, applies the depth and convergence nudges and the UI-hide request, publishes the
// facts the commands read, and applies the commands of controller input. Render thread only;
// the block itself is written by any thread (native/shell/player_control.h).
#pragma once

#include <cstdint>
#include <span>

#include "core/media_time.h"
#include "native/shell/player_command.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::control {

using native::shell::PlayerCommand;
using native::shell::PlayerControl;
using native::shell::SharedWindowState;

// What the commands asked for since the last frame.
struct PlayerRequests {
    bool escape = false;            // close the topmost open layer
    bool toggle_ui_hidden = false;
    bool cycle_subtitles = false;
    bool reset_view = false;
    std::int32_t frame_steps = 0;   // frames forward (+) or back (-)
    MediaTime seek_delta{};         // relative seek
    std::int8_t item_step = 0;      // -1 previous entry, +1 next
    bool item_step_from_back_seek = false;
    std::int8_t folder_step = 0;
    std::int8_t chapter_step = 0;
    native::shell::DiscMenuRequest disc_menu_request = native::shell::DiscMenuRequest::None;
    bool start_playlist = false;
    bool restart = false;
    bool go_to_time = false;

    bool operator==(const PlayerRequests&) const = default;
};

// Keeps, per request counter, the value last acted on: a counter that moved since then is one
// request however far it moved, so two presses between frames act once and none is lost.
class PlayerRequestReader {
public:
    // Starts from the block's counters as they are: presses before the loop began do not count.
    explicit PlayerRequestReader(const PlayerControl& control);
    PlayerRequests take(PlayerControl& control);

private:
    std::uint32_t escape_seen_, ui_hide_seen_, subtitle_cycle_seen_, view_reset_seen_;
};

// The values the loop copies into playback every frame.
struct PlaybackValues {
    float volume = 1.0f;          // clamped to 0..1
    bool muted = false;
    std::uint32_t speed_permille = 1000;  // snapped to a speed step
    bool paused = false;
};
// Reads them; while the open source cannot pause, the paused flag is cleared here.
PlaybackValues read_playback_values(PlayerControl& control);

// The facts the loop publishes for the commands every frame.
struct PlayerFacts {
    MediaTime position{};
    MediaTime duration{};  // 0 or less without a timeline
    std::uint64_t playlist_len = 0;
    bool seek_steps_items = false;
    bool seek_steps_playlist = false;
    bool pause_applies = false;
    bool cannot_pause = false;
    bool media_open = false;
    bool start_playlist_available = false;
    bool restart_available = false;
    native::shell::SceneMode scene_mode = native::shell::SceneMode::None;
    std::uint8_t stereo_format = 0;
    bool own_zoom_view = false;
};
void publish_player_facts(SharedWindowState& state, const PlayerFacts& facts);

// The nudges that the Alt+arrow keys collected: depth strength moves in steps of 0.001 within
// 0..0.02, convergence in steps of 0.001 within -0.2..0.2, each with its toast ("depth-key",
// "convergence-key"). True when a value changed.
bool apply_depth_nudges(SharedWindowState& state);

// The panels that hiding the UI closed, to reopen when it shows again.
struct UiHideMemory {
    bool settings = false, playlist = false, subtitle_lines = false;
};
// Flips `ui_hidden`. Hiding closes the settings, playlist and subtitle-lines panels that are not
// in their own windows, remembers which were open and shows "overlay.uiHidden"; showing again
// reopens them.
void toggle_ui_hidden(SharedWindowState& state, UiHideMemory& memory);

// Applies the commands of controller input in order. While a video export runs, the kinds that
// would disturb it (play, go to time, seeks, chapter steps and everything from disc menu on) are
// refused with "videoExport.unavailable", once per refused command.
void apply_controller_commands(std::span<const PlayerCommand> commands, SharedWindowState& state,
                               native::shell::Win32Shell& shell, bool export_running);

}  // namespace nuvra::app::render_loop::control
