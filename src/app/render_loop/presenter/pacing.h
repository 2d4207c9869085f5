// The two ends of every loop iteration that deal with time. At the head: measure the previous
// iteration and, at most once a second, summarise the worst one that took more than twice its
// budget ("render loop stalled"). Once per iteration: follow the display's refresh rate (the
// frame cap). At the tail: pace the iteration to n display periods from its start, less 1.5 ms,
// where n is 1, the scene cadence, or about a thirtieth of a second's worth while only the
// start screen moves. The arithmetic is pure; the loop does the sleeping. Render thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "native/shell/render_facts.h"

namespace nuvra::app::render_loop::presenter {

using Clock = std::chrono::steady_clock;

// The display's refresh rate held to 30 .. 240 Hz.
float clamp_frame_cap(float raw_hz);
// One display period of a frame cap.
std::chrono::nanoseconds frame_period(float cap_hz);

// How many display periods one iteration is paced to: about 30 iterations a second while idle
// throttling (and no volume moves), one period otherwise, the scene's cadence while a volume or
// splat scene keeps changing.
std::uint32_t frames_per_iteration(float cap_hz, bool idle_throttle, bool volume_quiet, std::uint32_t scene_cadence);
// When the tail stops sleeping, from the iteration's start: the budget less 1.5 ms, or 0.
std::chrono::nanoseconds sleep_target(std::chrono::nanoseconds budget);

// The phase times of one iteration, milliseconds.
struct PhaseTimes {
    float top = 0, pre_render = 0, encode = 0, ui = 0, submit = 0, present = 0, post = 0;
    float pacing = 0, idle = 0, tail = 0, gate = 0;
    bool reached_gpu = false;  // the iteration recorded its GPU work
};

// The "render loop stalled" summary's fields, each rounded to one decimal.
struct StallSummary {
    std::uint32_t stalls = 0;
    double worst_ms = 0, accounted_ms = 0, unaccounted_ms = 0;
    PhaseTimes worst;
};

// Counts iterations longer than twice their budget and reports them at most once a second.
class StallWatch {
public:
    // One loop head. `frame_ms`: time since the previous head; `budget_ms`: the previous
    // iteration's budget. A summary is due when a window of stalls is at least a second old;
    // the window is then closed, whether or not anybody logs it.
    std::optional<StallSummary> observe(float frame_ms, float budget_ms, Clock::time_point now, const PhaseTimes& phases);

private:
    std::uint32_t stalls_ = 0;
    std::optional<Clock::time_point> window_start_;
    float worst_ms_ = 0;
    PhaseTimes worst_;
};

// Rounds to one decimal: round(x * 10) / 10.
double round_ms(double ms);

// The pacer's state across iterations.
class FramePacer {
public:
    // The loop head: the previous iteration's length, checked against its budget; the phase times
    // of the stall record come from the frame timing block and the loop's own figures.
    std::optional<StallSummary> head(Clock::time_point now, native::shell::FrameTimingBlock& timing,
                                     const PhaseTimes& own);
    // Once per iteration: true when the cap changed (the caller logs it).
    bool update_frame_cap(float raw_hz);
    // The tail: how long to sleep now (zero when the budget is spent).
    std::chrono::nanoseconds tail(Clock::time_point now, bool idle_throttle, bool volume_quiet, std::uint32_t scene_cadence);
    // The tail, after the sleep: records the pacing time.
    void after_sleep(Clock::time_point now, Clock::time_point before_wait, native::shell::FrameTimingBlock& timing);

    std::optional<float> frame_cap() const { return cap_; }
    float raw_refresh() const { return raw_; }
    std::chrono::nanoseconds period() const { return period_; }
    Clock::time_point frame_start() const { return frame_start_; }
    float last_frame_ms() const { return last_frame_ms_; }
    float pacing_ms() const { return pacing_ms_; }

private:
    std::optional<Clock::time_point> previous_start_;
    Clock::time_point frame_start_{};
    std::optional<float> cap_;
    float raw_ = 0;
    std::chrono::nanoseconds period_{16'666'667};
    float budget_ms_ = 0;  // the previous iteration's
    float last_frame_ms_ = 0;
    float pacing_ms_ = 0;
    StallWatch stalls_;
};

}  // namespace nuvra::app::render_loop::presenter
