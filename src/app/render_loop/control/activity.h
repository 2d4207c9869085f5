// The answers the render loop's "anything still moving?" chain asks of the UI: a component's
// activity window, the opacity of a timed overlay, and the fader that shows the interface after
// input and hides it after a quiet spell. The caller passes the current instant; an instant
// before the recorded one counts as no time passed. Render thread only.
#pragma once

#include <chrono>
#include <optional>

namespace nuvra::app::render_loop::control {

using ActivityClock = std::chrono::steady_clock;

// A component's last activity: active for 600 ms after it, for 1600 ms without the short window.
struct ActivityStamp {
    std::optional<ActivityClock::time_point> last;
    bool short_window = false;
};
bool activity_window_active(const ActivityStamp& stamp, ActivityClock::time_point now);

// A timed overlay: invisible for `delay`, fully shown for `hold`, then a 0.35 s smooth fade.
struct OverlayEnvelope {
    ActivityClock::duration delay{};
    ActivityClock::duration hold{};
    std::optional<ActivityClock::time_point> start;
};
float overlay_opacity(const OverlayEnvelope& envelope, ActivityClock::time_point now);

// The frame's inputs of the interface fader.
struct FaderInput {
    bool forced_hidden = false;
    bool activity[4] = {false, false, false, false};
    bool fifth_activity = false;
    bool hidden_mode_renewal = false;
    bool keep_second_value = false;
    bool hold_while_shown = false;
};
struct FaderOutput {
    float value = 0.0f;         // 0 hidden .. 1 shown
    float second_value = 0.0f;
    bool recent_second_activity = false;  // at most 1 s since the second activity
};
// Shows the interface for 3 s after activity and moves its value towards shown or hidden over
// 0.3 s.
class InterfaceFader {
public:
    explicit InterfaceFader(ActivityClock::time_point now) : activity_(now), second_activity_(now), updated_(now) {}
    FaderOutput update(ActivityClock::time_point now, const FaderInput& input);

    bool sticky_activity = false;  // counts as activity every frame while set
    bool latched_hidden = false;   // hidden until the next activity

private:
    ActivityClock::time_point activity_, second_activity_, updated_;
    float value_ = 0.0f, second_value_ = 0.0f;
};

}  // namespace nuvra::app::render_loop::control
