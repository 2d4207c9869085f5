#include "app/render_loop/playback/animated.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "logging/logging.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop::playback";

std::int64_t ms(MediaTime t) { return t.count() / 10'000; }

MediaTime saturating_add(MediaTime a, MediaTime b) {
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max(), lo = std::numeric_limits<std::int64_t>::min();
    if (b.count() > 0 && a.count() > hi - b.count()) return MediaTime(hi);
    if (b.count() < 0 && a.count() < lo - b.count()) return MediaTime(lo);
    return a + b;
}

}  // namespace

AnimatedClock::AnimatedClock(std::vector<MediaTime> starts, MediaTime run, Clock::time_point now)
    : starts_(std::move(starts)), run_(std::max(run, MediaTime(1))), anchor_instant_(now) {
    if (starts_.empty()) starts_.push_back(MediaTime::zero());
}

MediaTime AnimatedClock::position(Clock::time_point now) const {
    if (paused_) return anchor_position_;
    const MediaTime elapsed = std::chrono::duration_cast<MediaTime>(std::max(now - anchor_instant_, Clock::duration::zero()));
    // Elapsed × speed / 1000 without overflowing for any elapsed time a run can reach.
    const std::int64_t scaled = elapsed.count() / 1000 * speed_ + elapsed.count() % 1000 * speed_ / 1000;
    return saturating_add(anchor_position_, MediaTime(scaled));
}

std::uint64_t AnimatedClock::global_index_at(MediaTime position) const {
    const std::int64_t at = std::max<std::int64_t>(position.count(), 0);
    const std::uint64_t run = static_cast<std::uint64_t>(at / run_.count());
    const MediaTime within(at % run_.count());
    // The last frame whose start is not after the position within its run.
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), within);
    const std::size_t frame = after == starts_.begin() ? 0 : static_cast<std::size_t>(after - starts_.begin()) - 1;
    return run * starts_.size() + std::min(frame, starts_.size() - 1);
}

MediaTime AnimatedClock::start_of(std::uint64_t global_index) const {
    const std::uint64_t run = global_index / starts_.size();
    const MediaTime run_start(static_cast<std::int64_t>(std::min<std::uint64_t>(run, std::numeric_limits<std::int64_t>::max() / run_.count())) *
                              run_.count());
    return run_start + starts_[global_index % starts_.size()];
}

AnimatedFrame AnimatedClock::on_frame(Clock::time_point now, AnimatedRequests requests) {
    AnimatedFrame out;
    if (requests.speed_permille != speed_ || requests.paused != paused_) {
        anchor_position_ = position(now);
        anchor_instant_ = now;
        paused_ = requests.paused;
        speed_ = std::max(requests.speed_permille, 1u);
    }
    queued_steps_ += requests.frame_steps;
    if (queued_steps_ != 0 && !paused_) {
        out.pause = true;  // taken on the next frame, paused
    } else if (queued_steps_ != 0) {
        const std::int64_t steps = std::exchange(queued_steps_, 0);
        const std::uint64_t from = global_index_at(anchor_position_);
        const std::uint64_t to = steps < 0 ? from - std::min<std::uint64_t>(from, static_cast<std::uint64_t>(-steps))
                                           : from + static_cast<std::uint64_t>(steps);
        anchor_position_ = start_of(to);
        anchor_instant_ = now;
        NUVRA_LOG_INFO(kLogTarget, "frame step: animated picture at frame {} ({} ms)", to, ms(anchor_position_));
    } else if (requests.seek_to || requests.seek_delta != MediaTime::zero()) {
        MediaTime target = requests.seek_to.value_or(saturating_add(position(now), requests.seek_delta));
        target = std::max(target, MediaTime::zero());
        NUVRA_LOG_INFO(kLogTarget, "seek dispatch: target {} ms ({}, {}, audio: none)", ms(target),
                       requests.seek_to ? "absolute" : "delta", paused_ ? "paused" : "playing");
        anchor_position_ = target;
        anchor_instant_ = now;
        if (paused_) {
            // A paused seek shows the frame that holds the target, and stands at its start.
            anchor_position_ = start_of(global_index_at(target));
            NUVRA_LOG_INFO(kLogTarget, "paused seek: re-primed picture at {} ms", ms(anchor_position_));
        }
    }
    const std::uint64_t due = global_index_at(position(now));
    if (due != shown_) {
        shown_ = due;
        out.show = static_cast<std::size_t>(due % starts_.size());
    }
    return out;
}

}  // namespace nuvra::app::render_loop::playback
