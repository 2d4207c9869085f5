#include <algorithm>
#include <cmath>
#include <utility>

#include "app/render_loop/presenter/pacing.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using Stage = native::shell::FrameTimingBlock::Stage;
using namespace std::chrono_literals;

constexpr float kMinCapHz = 30.0f, kMaxCapHz = 240.0f;
constexpr float kIdleIterationsPerSecond = 30.0f;
constexpr auto kSleepMargin = 1500us;
constexpr auto kStallReportEvery = 1s;

float to_ms(std::chrono::nanoseconds span) { return static_cast<float>(static_cast<double>(span.count()) / 1e6); }

}  // namespace

float clamp_frame_cap(float raw_hz) {
    if (std::isnan(raw_hz)) return kMinCapHz;
    return std::clamp(raw_hz, kMinCapHz, kMaxCapHz);
}

std::chrono::nanoseconds frame_period(float cap_hz) {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(1e9 / static_cast<double>(cap_hz))));
}

std::uint32_t frames_per_iteration(float cap_hz, bool idle_throttle, bool volume_quiet, std::uint32_t scene_cadence) {
    if (volume_quiet && idle_throttle)
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::lround(cap_hz / kIdleIterationsPerSecond)), 1);
    if (volume_quiet) return 1;
    return std::max<std::uint32_t>(scene_cadence, 1);
}

std::chrono::nanoseconds sleep_target(std::chrono::nanoseconds budget) {
    return budget <= kSleepMargin ? 0ns : budget - kSleepMargin;
}

double round_ms(double ms) { return std::round(ms * 10.0) / 10.0; }

std::optional<StallSummary> StallWatch::observe(float frame_ms, float budget_ms, Clock::time_point now,
                                                const PhaseTimes& phases) {
    const bool stalled = std::isfinite(frame_ms) && budget_ms > 0.0f && frame_ms > 2.0f * budget_ms;
    if (stalled) {
        if (!window_start_) window_start_ = now;
        ++stalls_;
        if (frame_ms > worst_ms_) {
            worst_ms_ = frame_ms;
            worst_ = phases;
        }
    }
    if (!window_start_ || now - *window_start_ < kStallReportEvery) return std::nullopt;

    StallSummary summary;
    summary.stalls = stalls_;
    summary.worst = worst_;
    summary.worst_ms = round_ms(worst_ms_);
    double accounted = static_cast<double>(worst_.top) + worst_.pre_render + worst_.pacing + worst_.idle;
    if (worst_.reached_gpu)
        accounted += static_cast<double>(worst_.gate) + worst_.encode + worst_.ui + worst_.submit + worst_.present +
                     worst_.tail;
    summary.accounted_ms = round_ms(accounted);
    summary.unaccounted_ms = round_ms(std::max(static_cast<double>(worst_ms_) - accounted, 0.0));
    stalls_ = 0;
    window_start_.reset();
    worst_ms_ = 0;
    worst_ = {};
    return summary;
}

std::optional<StallSummary> FramePacer::head(Clock::time_point now, native::shell::FrameTimingBlock& timing,
                                             const PhaseTimes& own) {
    frame_start_ = now;
    const auto previous = std::exchange(previous_start_, now);
    if (!previous) return std::nullopt;
    last_frame_ms_ = now > *previous ? to_ms(now - *previous) : 0.0f;
    PhaseTimes phases = own;
    phases.top = timing.value(Stage::Top);
    phases.encode = timing.value(Stage::Picture);
    phases.ui = timing.value(Stage::Ui);
    phases.submit = timing.value(Stage::Submit);
    phases.present = timing.value(Stage::Present);
    phases.post = timing.value(Stage::Post);
    return stalls_.observe(last_frame_ms_, budget_ms_, now, phases);
}

bool FramePacer::update_frame_cap(float raw_hz) {
    if (cap_ && raw_hz == raw_) return false;
    raw_ = raw_hz;
    cap_ = clamp_frame_cap(raw_hz);
    period_ = frame_period(*cap_);
    return true;
}

std::chrono::nanoseconds FramePacer::tail(Clock::time_point now, bool idle_throttle, bool volume_quiet,
                                          std::uint32_t scene_cadence) {
    const float cap = cap_.value_or(60.0f);
    const std::uint32_t n = frames_per_iteration(cap, idle_throttle, volume_quiet, scene_cadence);
    const std::chrono::nanoseconds budget = period_ * n;
    budget_ms_ = to_ms(budget);
    const std::chrono::nanoseconds elapsed = now - frame_start_;
    const std::chrono::nanoseconds target = sleep_target(budget);
    return elapsed < target ? target - elapsed : 0ns;
}

void FramePacer::after_sleep(Clock::time_point now, Clock::time_point before_wait,
                             native::shell::FrameTimingBlock& timing) {
    pacing_ms_ = to_ms(now - before_wait);
    timing.store(Stage::Pacing, pacing_ms_);
}

}  // namespace nuvra::app::render_loop::presenter
