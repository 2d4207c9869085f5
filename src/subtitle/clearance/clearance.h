// Depth clearance: the depth at which subtitles are drawn for one frame, raised when a probe finds
// the picture behind the lines further forward, held while the same subtitles stay on screen and
// eased at a bounded rate. One ClearanceState per frame driver, used only on its thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace nuvra::subtitle::clearance {

// A point of the frame driver's clock.
struct ClockTime {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
    auto operator<=>(const ClockTime&) const = default;
};

// Depths are horizontal disparities as fractions of the picture width; positive is nearer.
struct ClearanceState {
    bool has_held = false;
    float held = 0;             // valid while has_held
    ClockTime settle_until;     // until then the held depth follows every measurement (driver sets)
    ClockTime probe_due;        // when the next depth probe may run (driver sets)
    bool probed = false;
    std::array<float, 4> probe_rect{};  // the subtitle rectangle the last probe measured
    std::optional<ClockTime> last_time;
    float eased = 0;      // the result of the previous call
    float last_base = 0;  // the base depth of the previous call
};

struct ClearanceInput {
    ClockTime now;
    bool probe_fresh = false;  // `behind` is a new probe result
    float behind = 0.5f;       // probed depth 0..1 of the picture behind the lines; 0.5 = screen
    bool enabled = false;
    bool cues_visible = false;
    float max_disparity = 0;  // the disparity a depth value of 1 stands for
    float base = 0;           // the base subtitle depth
    float width_px = 0;       // output width; only scales the log threshold
};

// The subtitle depth for this frame (at most 0.03 lift, moving at most 0.06 per second).
float measure_cue_clearance(ClearanceState& state, const ClearanceInput& in);

}  // namespace nuvra::subtitle::clearance
