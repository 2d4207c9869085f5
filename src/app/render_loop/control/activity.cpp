#include "app/render_loop/control/activity.h"

#include <algorithm>

namespace nuvra::app::render_loop::control {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<float>;

// Time since `then`; an instant before it counts as none passed.
ActivityClock::duration since(ActivityClock::time_point then, ActivityClock::time_point now) {
    return now > then ? now - then : ActivityClock::duration::zero();
}

// Moves `value` towards `target` by `step` without passing it.
float approach(float value, float target, float step) {
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

}  // namespace

bool activity_window_active(const ActivityStamp& stamp, ActivityClock::time_point now) {
    if (!stamp.last) return false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since(*stamp.last, now));
    if (ms < 600ms) return true;
    return ms < 1600ms && !stamp.short_window;
}

float overlay_opacity(const OverlayEnvelope& envelope, ActivityClock::time_point now) {
    if (!envelope.start) return 0.0f;
    const auto elapsed = since(*envelope.start, now);
    if (elapsed < envelope.delay) return 0.0f;
    const auto shown = elapsed - envelope.delay;
    if (shown < envelope.hold) return 1.0f;
    const float fading = Seconds(shown - envelope.hold).count();
    if (fading >= 0.35f) return 0.0f;
    const float x = std::clamp(1.0f - fading / 0.35f, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

FaderOutput InterfaceFader::update(ActivityClock::time_point now, const FaderInput& input) {
    const float dt = Seconds(since(updated_, now)).count();
    updated_ = now;
    const bool any_activity = input.activity[0] || input.activity[1] || input.activity[2] || input.activity[3] ||
                              input.fifth_activity || sticky_activity;
    if (!input.forced_hidden && any_activity) {
        activity_ = now;
        latched_hidden = false;
    }
    if (input.hold_while_shown && !latched_hidden && second_value_ > 0.0f) activity_ = now;
    const bool shown = !latched_hidden && since(activity_, now) <= 3s;
    const float step = dt / 0.3f;
    value_ = approach(value_, !input.forced_hidden && shown ? 1.0f : 0.0f, step);
    second_value_ = std::clamp(approach(second_value_, shown || input.keep_second_value ? 1.0f : 0.0f, step), 0.0f, 1.0f);
    const bool renewal = input.forced_hidden
                             ? input.hidden_mode_renewal
                             : input.activity[2] || input.activity[3] || input.fifth_activity || input.hidden_mode_renewal;
    if (renewal) second_activity_ = now;
    return {.value = value_, .second_value = second_value_, .recent_second_activity = since(second_activity_, now) <= 1s};
}

}  // namespace nuvra::app::render_loop::control
