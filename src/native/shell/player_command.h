// Player commands: what a key or media key asks of playback and the view, applied to the
// playback and UI fields of the shared window state (the render loop acts on them next frame).
// Any thread; never fails.
#pragma once

#include <cstdint>

#include "native/shell/shared_window_state.h"

namespace nuvra::native::shell {

class Win32Shell;

// Variant numbers are the commands' numbers.
enum class PlayerCommandKind : std::uint8_t {
    PlayPause = 0,
    Escape = 1,            // also the media Stop key
    ToggleUiHidden = 2,
    ToggleFullscreen = 3,
    ToggleF12Panel = 4,
    ToggleCtrlLPanel = 5,
    ToggleCtrlTPanel = 6,
    OpenFileDialog = 7,
    ToggleCtrlGPanel = 8,
    ToggleCtrlIPanel = 9,
    Seek = 10,             // value: signed seconds
    Volume = 11,           // amount: added to the volume
    ToggleM = 12,
    StepItem = 13,         // value: 255 previous, 1 next
    CtrlPageStep = 14,
    ShiftPageStep = 15,
    ShiftM = 16,
    FrameStep = 17,        // value: -1 or +1
    Speed = 18,            // value: 0 down, 1 up, 2 normal
    SKey = 19,
    Zoom = 21,             // amount: zoom by 1.1^amount
    CycleView = 22,
    AltHorizontal = 23,    // value: added
    AltVertical = 24,      // value: added
};

struct PlayerCommand {
    PlayerCommandKind kind = PlayerCommandKind::PlayPause;
    std::int64_t value = 0;
    float amount = 0.0f;
};

// The playback speeds the speed keys step through, per mille.
inline constexpr std::uint32_t kSpeedSteps[] = {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 4000};

void apply_player_command(const PlayerCommand& command, SharedWindowState& state, Win32Shell& shell);

// Records an open-dialog request (kind 0: Ctrl+O, 1: Ctrl+F) for the render thread.
void request_open_dialog(std::uint8_t kind, SharedWindowState& state);

// The flat view back to zoom 1 and no pan.
void reset_flat_view(SharedWindowState& state);

// The speed `per_mille` snapped to the nearest step, then one step down (0), up (1) or 1000 (2).
std::uint32_t next_speed(std::uint32_t per_mille, std::uint8_t direction);

}  // namespace nuvra::native::shell
