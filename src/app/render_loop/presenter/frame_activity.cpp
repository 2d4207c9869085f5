#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/render_loop/presenter/frame_activity.h"

namespace nuvra::app::render_loop::presenter {
namespace {

using namespace std::chrono_literals;

constexpr auto kExportChangeQuiet = 100ms;
constexpr float kPulseCycleSeconds = 4.0f, kPulseOnSeconds = 2.0f;
constexpr auto kBusyDelay = 150ms;
constexpr int kBusyStepsPerSecond = 30, kBusyCycleSteps = 72;
constexpr float kSweepShare = 0.76f, kTurnStart = 0.78f, kTurnShare = 0.22f;
constexpr auto kSkippedFrameSleep = 30ms;

}  // namespace

bool ExportWatch::settled(const ExportProgress& progress, ActivityClock::time_point now) {
    const std::uint8_t status = progress.status == 1 || progress.status == 2 ? progress.status : 0;
    // A clock that went backwards counts as no time at all, so as recent.
    const bool recent = last_change_ && (now <= *last_change_ || now - *last_change_ < kExportChangeQuiet);
    const bool is_settled =
        status == last_status_ && (recent || (progress.preview_idle && progress.done == last_done_));
    if (!is_settled) {
        last_status_ = status;
        last_done_ = progress.done;
        last_change_ = now;
    }
    return is_settled;
}

bool start_screen_pulse(const ActivityInputs& inputs) {
    if (!inputs.start_screen_up || !inputs.overlay_shown) return false;
    return std::fmod(inputs.seconds_since_loop_start, kPulseCycleSeconds) <= kPulseOnSeconds;
}

ActivityVerdict decide_activity(const ActivityInputs& inputs, bool& previous_pulse, bool& redraw_owed) {
    const bool pulse = start_screen_pulse(inputs);
    ActivityVerdict verdict;
    bool trailing_check = true;
    if (inputs.ui_active || inputs.picture_changed) {
        verdict.frame_active = true;
        verdict.idle_throttle = false;
        if (inputs.ui_active || !inputs.video_playing) {
            previous_pulse = true;
            trailing_check = false;
        }
    } else {
        verdict.frame_active = !inputs.export_settled || pulse;
        verdict.idle_throttle = !inputs.source_in_motion && inputs.export_settled && pulse;
    }
    if (trailing_check) {
        if (previous_pulse && !pulse) redraw_owed = true;
        previous_pulse = pulse;
    }
    verdict.fully_idle = !inputs.leia_session && !verdict.frame_active && !inputs.source_in_motion && !inputs.export_running;
    return verdict;
}

BusyPointerFrame busy_pointer_frame(std::optional<std::chrono::nanoseconds> since_busy_start) {
    if (!since_busy_start || *since_busy_start < kBusyDelay) return {};
    const double t = std::chrono::duration<double>(*since_busy_start - kBusyDelay).count();
    const auto step = static_cast<std::int64_t>(std::floor(t * kBusyStepsPerSecond)) % kBusyCycleSteps;
    const float phase = static_cast<float>(step) / static_cast<float>(kBusyCycleSteps);
    const float s = std::clamp((phase - kTurnStart) / kTurnShare, 0.0f, 1.0f);
    return {.running = true,
            .sweep = std::min(phase / kSweepShare, 1.0f),
            .turn = std::numbers::pi_v<float> * s * s * (3.0f - 2.0f * s)};
}

bool may_skip_frame(const SkipInputs& now, const std::optional<DrawnSnapshot>& last_drawn) {
    if (!last_drawn) return false;  // the first frame is always drawn
    if (now.glasses_free_session || now.frame_active || now.redraw_owed || now.picture_work_pending) return false;
    if (now.source_in_motion && !(now.video_playing && !now.pipeline_applies_depth)) return false;
    if (now.fully_idle != last_drawn->fully_idle || now.ui_layer != last_drawn->ui_layer) return false;
    if (!(now.view_sum == last_drawn->view_sum)) return false;  // exact, as 32-bit floats; NaN never equals
    if (last_drawn->busy_drawn)
        return now.busy_drawn && now.sweep == last_drawn->sweep && now.turn == last_drawn->turn;
    return !now.busy_drawn;
}

std::chrono::nanoseconds skipped_frame_sleep(bool video_playing, float refresh_hz) {
    if (!video_playing || !(refresh_hz > 0.0f)) return kSkippedFrameSleep;
    const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / static_cast<double>(refresh_hz)));
    return std::min<std::chrono::nanoseconds>(interval, kSkippedFrameSleep);
}

}  // namespace nuvra::app::render_loop::presenter
