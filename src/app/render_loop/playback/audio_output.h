// The render loop's side of the audio output device: each change the endpoint watcher counts is
// told to the user and, when the player's device changed or its output lost passthrough, the
// player is torn down and a new one opens on the "audio player" worker for the device now in
// force; it resumes where playback stands when it arrives. Render thread only.
#pragma once

#include <string_view>

#include "core/result.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::audio::player {
struct PassthroughStatus;
}

namespace nuvra::app::render_loop::playback {

// Logs why a player could not be opened and, unless the source simply has no sound, tells the
// user in the "audio-device" toast. `label` names the attempt ("audio player", "fed audio open").
void report_audio_open(native::shell::SharedWindowState& state, std::string_view label, const Error& error);

// The passthrough state of a player just opened or rebuilt, as the "audio-passthrough" toast;
// nothing when passthrough is off or the sound cannot pass through anyway.
void audio_passthrough_toast(native::shell::SharedWindowState& state, const audio::player::PassthroughStatus& status);

}  // namespace nuvra::app::render_loop::playback
