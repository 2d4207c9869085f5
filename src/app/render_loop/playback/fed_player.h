// The fed audio player's life in the render loop: a stream's or a disc's sound comes from the
// video demultiplexer through the source's audio bridge. The player opens with the source, is
// rebuilt in place (the bridge re-armed, the picture and the sound re-sought together) after a
// device change or when the bridge measured another channel layout, and its refills are watched.
// Render thread only.
#pragma once

#include <memory>
#include <string_view>

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/fed_audio/fed_audio.h"
#include "audio/bridge/audio_bridge.h"
#include "audio/player/player.h"
#include "native/shell/shared_window_state.h"

namespace nuvra::app::render_loop::playback {

struct Playback;
struct PlayingMedia;

// What the loop keeps of a source whose sound the demultiplexer feeds.
struct FedAudio {
    std::shared_ptr<audio::bridge::AudioBridge> bridge;
    audio::player::RefillWatch refills;
    int built_for_channels = 2;  // the channel count the current player was built for
};

// A newly installed video whose source feeds a bridge: opens the fed player at the first
// picture; without sound, or when it cannot open, the bridge stops and the picture plays alone.
void open_fed_audio(Playback& playback, PlayingMedia& playing, native::shell::SharedWindowState& state,
                    const control::SettingsInForce& settings);
// Tears the fed player down and opens a new one on the re-armed bridge at the position playback
// stands; the picture and the sound are sought there together.
void rebuild_fed_audio(Playback& playback, PlayingMedia& playing, native::shell::SharedWindowState& state,
                       const control::SettingsInForce& settings, std::string_view cause);
// Once per frame in the audio-device phase: the layout correction and the refill watch.
void follow_fed_audio(Playback& playback, native::shell::SharedWindowState& state, const control::SettingsInForce& settings);
// The user's audio delay, once it settled, applied to a playing video's player: the sound is
// re-anchored at the position playback stands.
void settle_audio_delay(Playback& playback, const control::SettingsInForce& settings);

}  // namespace nuvra::app::render_loop::playback
