// When the entry shown has ended: the slideshow time of a picture in a list, and the stop of an
// entry that is one stretch of its file. Render thread only.
#pragma once

#include "app/render_loop/control/settings_in_force.h"
#include "app/render_loop/playback/editor_state.h"
#include "app/render_loop/playback/media.h"
#include "playlist/entry/entry.h"

namespace nuvra::app::render_loop::playback {

// True on the frame the shown still or animated picture has been shown for the slideshow time.
bool slideshow_due(PlayingMedia& playing, const EditorState& editing, const playlist::Playlist& playlist,
                   const control::SettingsInForce& settings);
// True on the frame the current entry, one stretch of the playing file, passes its stop without a
// stretch of the same file following on; one that follows on becomes the current entry here,
// playing on without a reopen.
bool stretch_ended(playlist::Playlist& playlist, const PlayingMedia& playing);

}  // namespace nuvra::app::render_loop::playback
