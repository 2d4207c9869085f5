#include "subtitle/clearance/clearance.h"

#include <algorithm>
#include <cmath>

#include "logging/logging.h"

namespace nuvra::subtitle::clearance {
namespace {

constexpr float kMaxLift = 0.03f;       // never lift subtitles further than this
constexpr float kMargin = 0.002f;       // stand this far in front of the measured picture
constexpr float kEasePerSecond = 0.06f;

double seconds_between(const ClockTime& from, const ClockTime& to) {
    return static_cast<double>(to.secs) - static_cast<double>(from.secs) +
           (static_cast<double>(to.nanos) - static_cast<double>(from.nanos)) * 1e-9;
}

float rounded4(float v) { return std::round(v * 10000.0f) / 10000.0f; }

// The target depth after a fresh probe; updates the held depth.
float probe_target(ClearanceState& st, const ClearanceInput& in) {
    float needed, short_by;
    if (in.base < 0) {
        needed = std::max(in.base, -kMaxLift);
        short_by = 0;
    } else {
        const float picture = 2 * in.max_disparity * (in.behind - 0.5f);
        const float raw = in.base + 2 * in.max_disparity / 255 < picture ? picture + kMargin : in.base;
        needed = std::min(raw, kMaxLift);
        short_by = std::max(raw - needed, 0.0f);
    }
    const float previous = st.has_held ? st.held : in.base;
    float new_held = needed;
    if (in.cues_visible && st.has_held && in.now >= st.settle_until)
        new_held = std::isnan(needed) ? st.held : std::max(st.held, needed);
    if (in.width_px * std::fabs(new_held - previous) * 0.5f >= 1) {
        NUVRA_LOG_DEBUG_F("nuvra::subtitle::clearance",
                          ({{"behind", rounded4(in.behind)}, {"needed", rounded4(needed)},
                            {"held", rounded4(new_held)}, {"short_by", rounded4(short_by)}}),
                          "subtitles: depth needed to clear the picture behind the line");
    }
    st.has_held = true;
    st.held = new_held;
    return new_held;
}

}  // namespace

float measure_cue_clearance(ClearanceState& st, const ClearanceInput& in) {
    float target;
    if (!in.enabled) {
        st.has_held = false;
        target = in.base;
    } else if (!in.probe_fresh) {
        target = st.has_held ? st.held : in.base;
    } else {
        target = probe_target(st, in);
    }
    double elapsed = 0;
    if (st.last_time && in.now >= *st.last_time) elapsed = seconds_between(*st.last_time, in.now);
    const float step = static_cast<float>(kEasePerSecond * elapsed);
    st.last_time = in.now;
    float result = target;
    if (st.has_held && in.base == st.last_base) result = st.eased + std::clamp(target - st.eased, -step, step);
    st.eased = result;
    st.last_base = in.base;
    return result;
}

}  // namespace nuvra::subtitle::clearance
