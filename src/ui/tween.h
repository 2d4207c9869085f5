// Animated values: a number or colour moving to a target over a duration with an easing curve,
// evaluated at the frame's instant, and the render thread's redraw deadline that keeps frames
// coming while any tween runs. Tweens belong to the widget states that hold them; the deadline
// is thread-local, so tweens must be started on the render thread to keep it drawing.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/geometry.h"

namespace nuvra::ui {

enum class Easing : std::uint8_t { Linear = 0, Smoothstep = 1, BackOut = 2, CubicOut = 3 };

struct Tween {
    Instant start{};
    Duration duration{0};  // zero: already at the target
    float from = 0, to = 0;
    Easing easing = Easing::Linear;
};

struct ColorTween {
    Instant start{};
    Duration duration{0};
    Rgba from, to;
    Easing easing = Easing::Linear;
};

// The eased factor at t in 0..1.
float ease(Easing easing, float t);

float tween_value(const Tween& tween, Instant now);
Rgba tween_color_value(const ColorTween& tween, Instant now);

// The widgets' per-frame pattern. On the first draw (`is_initialised` false) the tween jumps to
// the target and the flag is set; later a changed target restarts the tween from its value at
// `now` and extends the redraw deadline to its end; an unchanged target changes nothing.
void tween_retarget(Tween& tween, bool& is_initialised, float target, Instant now, std::uint64_t duration_ms,
                    Easing easing);
void tween_retarget(ColorTween& tween, bool& is_initialised, Rgba target, Instant now, std::uint64_t duration_ms,
                    Easing easing);

// Moves this thread's redraw deadline to `end` when it is absent or earlier.
void redraw_deadline_extend(Instant end);
// True while this thread's redraw deadline is present and `now` is before it plus 50 ms.
bool frame_clock_recent(Instant now);
// This thread's deadline, for tests and diagnostics.
std::optional<Instant> redraw_deadline();

}  // namespace nuvra::ui
