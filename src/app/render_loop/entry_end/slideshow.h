// The slideshow of a list: a still or animated picture in a list of two or more entries ends once
// it has been shown for the slideshow time (an animated picture at least for one run of its
// animation), so that the list moves on by itself. The time shown is summed frame by frame, and
// only while the slideshow applies: sound, an open editor or a list of one stops the count without
// losing what was already counted. `now` is always passed in. Render thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/media_time.h"

namespace nuvra::app::render_loop::entry_end {

struct SlideshowFacts {
    bool picture = false;                 // a still or an animated picture is shown
    std::optional<MediaTime> animation;   // an animated picture's run length
    std::size_t playlist_len = 0;
    bool has_audio = false;
    bool editor_open = false;
};

class SlideshowTimer {
public:
    using Clock = std::chrono::steady_clock;

    // A new entry: nothing shown yet.
    void restart();
    // One frame. `interval_ms` 0 turns the slideshow off. True once, on the frame the shown time
    // reaches the entry's time.
    bool on_frame(Clock::time_point now, std::uint32_t interval_ms, const SlideshowFacts& facts);
    double shown_ms() const { return shown_ms_; }

private:
    std::optional<Clock::time_point> last_;
    double shown_ms_ = 0;
    bool ended_ = false;
};

}  // namespace nuvra::app::render_loop::entry_end
