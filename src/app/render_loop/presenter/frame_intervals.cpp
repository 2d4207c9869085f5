#include "app/render_loop/presenter/frame_intervals.h"

namespace nuvra::app::render_loop::presenter {
namespace {

// A larger media step between two shown frames is a seek, not a frame interval.
constexpr MediaTime kMaxMediaStep = std::chrono::seconds(2);

}  // namespace

void FrameIntervalHistory::record(std::chrono::steady_clock::time_point now, bool counts,
                                  std::optional<MediaTime> timestamp) {
    if (!counts) return;
    FrameInterval entry;
    if (previous_) {
        bool jumped = false;
        if (timestamp && previous_timestamp_) {
            const MediaTime step = *timestamp - *previous_timestamp_;
            // A step backwards is a jump too (as an unsigned difference it is huge).
            jumped = step > kMaxMediaStep || step < MediaTime::zero();
            if (!jumped) {
                entry.has_media_step = true;
                entry.media_step_100ns = static_cast<std::uint64_t>(step.count());
            }
        }
        if (!jumped) {
            entry.interval_ms = std::chrono::duration<float, std::milli>(now - *previous_).count();
            entry.valid = true;
        }
    }
    entries_.push_back(entry);
    sum_ms_ += entry.interval_ms;
    while (entries_.size() > kMaxEntries || (entries_.size() >= 2 && sum_ms_ > kMaxSpanMs)) {
        sum_ms_ -= entries_.front().interval_ms;
        entries_.pop_front();
    }
    previous_ = now;
    previous_timestamp_ = timestamp;
}

}  // namespace nuvra::app::render_loop::presenter
