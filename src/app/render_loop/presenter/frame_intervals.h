// The rolling history of shown frames behind the frame-time statistics: the wall-clock interval
// between consecutive shown frames and, when both carry a timestamp, the media step between
// them; at most 8192 entries and 30 s of intervals (one entry always stays). Render thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "core/media_time.h"

namespace nuvra::app::render_loop::presenter {

struct FrameInterval {
    float interval_ms = 0;
    bool has_media_step = false;
    std::uint64_t media_step_100ns = 0;
    bool valid = false;
};

class FrameIntervalHistory {
public:
    static constexpr std::size_t kMaxEntries = 8192;
    static constexpr float kMaxSpanMs = 30000.0f;

    // Adds one entry for a shown frame when `counts`; `timestamp` is its media time, if any. A
    // jump of more than 2 s (a seek) or the first frame gives an invalid entry of 0 ms.
    void record(std::chrono::steady_clock::time_point now, bool counts, std::optional<MediaTime> timestamp);

    const std::deque<FrameInterval>& entries() const { return entries_; }
    float sum_ms() const { return sum_ms_; }

private:
    std::deque<FrameInterval> entries_;
    float sum_ms_ = 0;
    std::optional<std::chrono::steady_clock::time_point> previous_;
    std::optional<MediaTime> previous_timestamp_;
};

}  // namespace nuvra::app::render_loop::presenter
