// The settings as they stand in the shared window state. At start the loop puts the values that
// commands change (volume, mute, depth strength and its shape) into the shared state; every frame
// it builds the snapshot back from there, so that a key press reaches settings.json through the
// autosave rule and the "settings-writer" thread. Render thread only.
#pragma once

#include "native/shell/shared_window_state.h"
#include "settings/snapshot.h"

namespace nuvra::app::render_loop::control {

// Copies the commanded values of `settings` into `state`.
void seed_commanded_settings(const settings::SettingsSnapshot& settings, native::shell::SharedWindowState& state);

// `base` with the commanded values as they stand in `state`. A value the state holds as NaN
// (not set) keeps the base's value, so it never looks like a change.
settings::SettingsSnapshot capture_commanded_settings(settings::SettingsSnapshot base,
                                                      const native::shell::SharedWindowState& state);

}  // namespace nuvra::app::render_loop::control
