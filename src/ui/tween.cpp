#include "ui/tween.h"

#include <algorithm>
#include <cmath>

namespace nuvra::ui {
namespace {

thread_local std::optional<Instant> t_redraw_deadline;

// Seconds as the sum of the whole seconds and the nanoseconds, each as f32, like the rest of the
// UI's time arithmetic.
float seconds_of(Duration d) {
    const auto count = d.count();
    const auto whole = count / 1'000'000'000;
    const auto nanos = count % 1'000'000'000;
    return static_cast<float>(whole) + static_cast<float>(nanos) / 1e9f;
}

float progress(Instant start, Duration duration, Instant now) {
    const Duration elapsed = now > start ? std::chrono::duration_cast<Duration>(now - start) : Duration{0};
    return std::min(seconds_of(elapsed) / seconds_of(duration), 1.0f);
}

Duration milliseconds(std::uint64_t ms) {
    return std::chrono::duration_cast<Duration>(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

// Any difference, or a NaN on either side, counts as a change.
bool differs(float a, float b) { return !(a == b); }
bool differs(Rgba a, Rgba b) { return !(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a); }

Rgba value_at(const ColorTween& tween, Instant now) { return tween_color_value(tween, now); }
float value_at(const Tween& tween, Instant now) { return tween_value(tween, now); }

// The widgets' per-frame pattern, for number and colour tweens alike.
template <class T, class V>
void retarget(T& tween, bool& is_initialised, V target, Instant now, std::uint64_t duration_ms, Easing easing) {
    if (!is_initialised) {
        tween = T{.from = target, .to = target};
        is_initialised = true;
        return;
    }
    if (!differs(tween.to, target)) return;
    const Duration duration = milliseconds(duration_ms);
    tween = T{.start = now, .duration = duration, .from = value_at(tween, now), .to = target, .easing = easing};
    redraw_deadline_extend(now + duration);
}

}  // namespace

float ease(Easing easing, float t) {
    switch (easing) {
    case Easing::Linear: return t;
    case Easing::Smoothstep: return t * t * (3 - 2 * t);
    case Easing::BackOut: {
        const float h = t - 1;
        return 1 + 2.2f * h * h * h + 1.2f * h * h;
    }
    case Easing::CubicOut: return 1 - (1 - t) * (1 - t) * (1 - t);
    }
    return t;
}

float tween_value(const Tween& tween, Instant now) {
    if (tween.duration == Duration{0}) return tween.to;
    const float eased = ease(tween.easing, progress(tween.start, tween.duration, now));
    return tween.from + (tween.to - tween.from) * eased;
}

Rgba tween_color_value(const ColorTween& tween, Instant now) {
    if (tween.duration == Duration{0}) return tween.to;
    const float e = ease(tween.easing, progress(tween.start, tween.duration, now));
    const Rgba& f = tween.from;
    const Rgba& t = tween.to;
    return {f.r + (t.r - f.r) * e, f.g + (t.g - f.g) * e, f.b + (t.b - f.b) * e, f.a + (t.a - f.a) * e};
}

void tween_retarget(Tween& tween, bool& is_initialised, float target, Instant now, std::uint64_t duration_ms,
                    Easing easing) {
    retarget(tween, is_initialised, target, now, duration_ms, easing);
}

void tween_retarget(ColorTween& tween, bool& is_initialised, Rgba target, Instant now, std::uint64_t duration_ms,
                    Easing easing) {
    retarget(tween, is_initialised, target, now, duration_ms, easing);
}

void redraw_deadline_extend(Instant end) {
    if (!t_redraw_deadline || end > *t_redraw_deadline) t_redraw_deadline = end;
}

bool frame_clock_recent(Instant now) {
    return t_redraw_deadline && now < *t_redraw_deadline + std::chrono::milliseconds(50);
}

std::optional<Instant> redraw_deadline() { return t_redraw_deadline; }

}  // namespace nuvra::ui
