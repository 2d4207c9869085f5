// The render loop's own steps: those that drive several subsystems at once (the start-up's
// settings and window preferences, the player commands of each frame, the settings saved at
// the end). Every other phase belongs to the subsystem it drives. Render thread only.
#pragma once

#include <optional>

#include "app/render_loop/control/frame_control.h"
#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/library/library.h"
#include "app/render_loop/playback/playback.h"
#include "native/shell/win32_shell.h"
#include "settings/writer.h"

namespace nuvra::app::render_loop::internal {

// The player commands' side of the loop and the writer that saves what they change.
struct PlayerCommands {
    // Made before the window's first picture, so that it seeds the commanded values (volume,
    // depth strength) before any key can change them.
    std::optional<control::FrameControl> control;
    std::optional<settings::SettingsWriter> writer;  // absent: settings last this session only
};

// ---- Start-up ---------------------------------------------------------------------------------
// The stored save folders, output preferences and hotkeys, mirrored into the shared state for
// the window side; a launch that asked for fullscreen gets it.
void apply_window_preferences(const control::SettingsInForce& settings, native::shell::Win32Shell& shell,
                              native::shell::SharedWindowState& state);
// The "settings-writer" thread; none while a performance test runs on another card.
void start_settings_writer(PlayerCommands& commands, const control::SettingsInForce& settings);

// ---- One iteration ------------------------------------------------------------------------------
// Right after the loop head: what the commands asked for since the last frame, the settings they
// changed, the facts they read; steps between entries and folders, the start screen's play and a
// disc menu request are taken here, seeks and steps by the playback of this frame. True when a
// back request came.
bool take_player_commands(PlayerCommands& commands, control::SettingsInForce& settings, library::Library& library,
                          playback::Playback& playback, native::shell::SharedWindowState& state);

// ---- Teardown -----------------------------------------------------------------------------------
// The settings in force with the window's last windowed placement go to the writer, which is
// drained and joined.
void drain_settings_writer(PlayerCommands& commands, const control::SettingsInForce& settings,
                           const native::shell::SharedWindowState& state);

}  // namespace nuvra::app::render_loop::internal
