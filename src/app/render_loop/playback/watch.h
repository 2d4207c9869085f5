// The watch over a playing video, run after its due picture was taken: stall reports and their
// recovery, and the read error that ended decoding early. It only reports. Render thread only.
#pragma once

#include <optional>

#include "app/render_loop/playback_watch/playback_watch.h"

namespace nuvra::video {
class VideoSource;
}

namespace nuvra::app::render_loop::playback {

struct PlayingMedia;

// The watch's state for one source; a new source starts a new one.
struct PlaybackWatchState {
    playback_watch::StallWatch stall{playback_watch::Clock::now()};
    bool read_error_reported = false;
};

void watch_playback(PlayingMedia& playing, video::VideoSource& source, bool new_picture, bool paused);

}  // namespace nuvra::app::render_loop::playback
