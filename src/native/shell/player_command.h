// Player commands: every playback and view command of the program, from a key in the window
// procedure, a control-bar action of the UI pass or controller input of the render loop, as one
// `PlayerCommand` applied by `apply_player_command`. A command only writes the player-control
// fields of the shared window state (player_control.h); its only direct effects are toasts, the
// flat view's zoom, a fullscreen toggle posted to the window and an open-dialog request.
// Any thread, concurrently; never fails.
#pragma once

#include <cstdint>
#include <string>

#include "native/shell/shared_window_state.h"

namespace nuvra::native::shell {

class Win32Shell;

enum class PlayerCommandKind : std::uint8_t {
    TogglePlay = 0,
    Escape = 1,
    ToggleUiHidden = 2,
    ToggleFullscreen = 3,
    ToggleSettings = 4,
    TogglePlaylist = 5,
    ToggleSubtitleLines = 6,
    OpenFile = 7,
    GoToTime = 8,
    ToggleInfo = 9,
    SeekBy = 10,             // seconds: whole seconds, signed
    StepVolume = 11,         // amount: volume delta
    ToggleMute = 12,
    StepItem = 13,           // step: -1 or +1
    StepFolder = 14,         // step: -1 or +1
    StepChapter = 15,        // step: -1 or +1
    DiscMenu = 16,
    StepFrames = 17,         // step: signed frame count
    StepSpeed = 18,          // step: 0 down, 1 up, 2 normal speed
    CycleSubtitles = 19,
    ResetView = 20,
    Zoom = 21,               // amount: the power of 1.1 to zoom by
    ToggleDisplayFlag = 22,
    NudgeDepth = 23,         // count: signed steps
    NudgeConvergence = 24,   // count: signed steps
};
inline constexpr std::size_t kPlayerCommandKindCount = 25;

struct PlayerCommand {
    PlayerCommandKind kind = PlayerCommandKind::TogglePlay;
    std::int8_t step = 0;       // the 8-bit argument
    std::int32_t count = 0;     // the 32-bit argument of the nudges
    float amount = 0.0f;        // the 32-bit argument of StepVolume and Zoom
    std::int64_t seconds = 0;   // the 64-bit argument of SeekBy

    static PlayerCommand of(PlayerCommandKind kind) { return {.kind = kind}; }
    static PlayerCommand seek_by(std::int64_t s) { return {.kind = PlayerCommandKind::SeekBy, .seconds = s}; }
    static PlayerCommand with_step(PlayerCommandKind kind, std::int8_t s) { return {.kind = kind, .step = s}; }
    static PlayerCommand with_count(PlayerCommandKind kind, std::int32_t n) { return {.kind = kind, .count = n}; }
    static PlayerCommand with_amount(PlayerCommandKind kind, float a) { return {.kind = kind, .amount = a}; }
};

// The playback speeds, per mille (there is no 3500).
inline constexpr std::uint32_t kSpeedSteps[] = {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 4000};

void apply_player_command(const PlayerCommand& command, SharedWindowState& state, Win32Shell& shell);

// The nearest speed step by absolute difference; on a tie the lower step (375 gives 250).
std::uint32_t snap_speed(std::uint32_t permille);
// The speed `permille` snapped, then one step down (0), up (1) or normal speed (2); the ends hold.
std::uint32_t next_speed(std::uint32_t permille, std::uint8_t direction);
// "1x", "4x" for whole multiples of 1000, else "0.25x", "1.25x", "2.5x".
std::string format_speed_factor(std::uint32_t permille);

// The zoom step of `Zoom`: zooms by 1.1^power, stopping at the detents 1, fill and one-to-one on
// the way, then keeps the pan inside the picture.
void zoom_flat_view(SharedWindowState& state, float power);
// The flat view back to zoom 1 and no pan.
void reset_flat_view(SharedWindowState& state);

// The media commands of the keyboard's media keys and of the desktop's media controls; both
// apply them through `apply_media_command`.
enum class MediaCommand : std::uint8_t { PlayPause, Play, Pause, Stop, Next, Previous };
// Nothing happens while a dialog captures the keys. Play (and PlayPause) start the playlist when
// nothing pausable is open and it can start; Stop closes the topmost layer like Escape.
void apply_media_command(MediaCommand command, SharedWindowState& state);

// Records an open-dialog request for the render thread.
void request_open_dialog(OpenDialogKind kind, SharedWindowState& state);

}  // namespace nuvra::native::shell
