// An animated picture played on the loop's own clock (at the playback speed): its frame table (each frame's start within
// one run of the animation) and the run length. The animation repeats, so a position past the
// run lands in a later run; the frame on screen is counted across runs (a global index), which
// backward steps walk back to the very first frame. Seeks re-derive the frame from the target;
// frame steps pause and move by whole frames. `now` is always passed in. Render thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/media_time.h"

namespace nuvra::app::render_loop::playback {

struct AnimatedRequests {
    std::uint32_t speed_permille = 1000;  // snapped to a speed step
    bool paused = false;
    MediaTime seek_delta{};            // 0 none
    std::optional<MediaTime> seek_to;  // absolute
    std::int32_t frame_steps = 0;      // forward (+) or back (-)
};

struct AnimatedFrame {
    std::optional<std::size_t> show;  // the frame (index into the table) to put on screen now
    bool pause = false;               // a frame step asked to pause: the loop sets the paused flag
};

class AnimatedClock {
public:
    using Clock = std::chrono::steady_clock;

    // `starts`: ascending, the first at 0, at least one; `run`: the run's length (at least 1 tick
    // is used).
    AnimatedClock(std::vector<MediaTime> starts, MediaTime run, Clock::time_point now);

    AnimatedFrame on_frame(Clock::time_point now, AnimatedRequests requests);
    // Where the animation stands (across runs).
    MediaTime position(Clock::time_point now) const;
    std::uint64_t shown_index() const { return shown_; }  // global, across runs

private:
    std::uint64_t global_index_at(MediaTime position) const;
    MediaTime start_of(std::uint64_t global_index) const;

    std::vector<MediaTime> starts_;
    MediaTime run_;
    Clock::time_point anchor_instant_;
    MediaTime anchor_position_{};
    bool paused_ = false;
    std::uint32_t speed_ = 1000;
    std::int32_t queued_steps_ = 0;  // a step taken while playing waits for the paused frame
    std::uint64_t shown_ = 0;
};

}  // namespace nuvra::app::render_loop::playback
