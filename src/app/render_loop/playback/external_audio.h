// Sound tracks beside an opened video: the probe job starts when a video is installed, and its
// result is taken once a frame and kept only while the same video is open. Render thread only.
#pragma once

namespace nuvra::app::render_loop::playback {

struct Playback;

// Starts the probe for the video just installed.
void start_external_audio_probe(Playback& playback);

}  // namespace nuvra::app::render_loop::playback
