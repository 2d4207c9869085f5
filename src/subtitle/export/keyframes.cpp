// Keyframe operations of the exporters: cutting a track, planning where a curve must be sampled
// so straight pieces stay close to it, and recovering a fade pair from an opacity track.
#include <algorithm>
#include <cmath>

#include "subtitle/export/export.h"

namespace nuvra::subtitle::exporter {

namespace {

template <class Key>
std::size_t partition_at(const std::vector<Key>& keys, MediaTime t) {
    return static_cast<std::size_t>(
        std::partition_point(keys.begin(), keys.end(), [&](const Key& k) { return k.time <= t; }) - keys.begin());
}

// The largest deviation of a sampled value from the straight line between s0 and s1 at q/4.
float deviation(float sq, float s0, float s1, int q) { return std::abs(sq - (s0 + (s1 - s0) * q / 4.0f)); }

float piece_deviation(const std::vector<ScalarKeyframe>& keys, MediaTime from, MediaTime to, int q) {
    const float s0 = cue_opacity_at(keys, from);
    const float s1 = cue_opacity_at(keys, to - MediaTime(1));
    const float sq = cue_opacity_at(keys, from + MediaTime(q * (to - from).count() / 4));
    return deviation(sq, s0, s1, q);
}

float piece_deviation(const std::vector<MotionKeyframe>& keys, MediaTime from, MediaTime to, int q) {
    const FixedPosition s0 = cue_motion_at(keys, from);
    const FixedPosition s1 = cue_motion_at(keys, to - MediaTime(1));
    const FixedPosition sq = cue_motion_at(keys, from + MediaTime(q * (to - from).count() / 4));
    return std::max(deviation(sq.x, s0.x, s1.x, q), deviation(sq.y, s0.y, s1.y, q));
}

bool values_differ(const ScalarKeyframe& a, const ScalarKeyframe& b) { return !(a.value == b.value); }
bool values_differ(const MotionKeyframe& a, const MotionKeyframe& b) { return !(a.x == b.x) || !(a.y == b.y); }

template <class Key>
std::vector<MediaTime> sample_times(const std::vector<Key>& keys, MediaTime duration, float tolerance) {
    std::vector<MediaTime> times;
    for (const Key& k : keys) times.push_back(k.time);
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
        const std::int64_t length = (keys[k + 1].time - keys[k].time).count();
        if (keys[k].easing.kind != KeyframeEasing::Kind::CubicBezier || !values_differ(keys[k], keys[k + 1]) ||
            length <= 0)
            continue;
        const auto at = [&](std::int64_t j, std::int64_t n) {
            return keys[k].time + MediaTime(static_cast<std::int64_t>(static_cast<__int128>(j) * length / n));
        };
        std::int64_t pieces = 64;
        for (std::int64_t n = 1; n <= 32; n *= 2) {
            bool flat = true;
            for (std::int64_t j = 0; j < n && flat; ++j)
                for (int q = 1; q <= 3 && flat; ++q)
                    flat = piece_deviation(keys, at(j, n), at(j + 1, n), q) <= tolerance;
            if (flat) {
                pieces = n;
                break;
            }
        }
        for (std::int64_t j = 1; j < pieces; ++j) times.push_back(at(j, pieces));
    }
    std::erase_if(times, [&](MediaTime t) { return t <= MediaTime::zero() || t >= duration; });
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

}  // namespace

ScalarTrack cut_scalar_track(const ScalarTrack& track, MediaTime cut) {
    if (!track || track->empty()) return track;
    const std::vector<ScalarKeyframe>& keys = *track;
    const std::size_t i = partition_at(keys, cut);
    ScalarKeyframe first{.time = MediaTime::zero(), .easing = {}, .value = cue_opacity_at(keys, cut)};
    if (i == 0) first.easing.kind = KeyframeEasing::Kind::Linear;
    else if (keys[i - 1].time == cut) first.easing = keys[i - 1].easing;
    else if (keys[i - 1].easing.kind == KeyframeEasing::Kind::Hold) first.easing.kind = KeyframeEasing::Kind::Hold;
    else first.easing.kind = KeyframeEasing::Kind::Linear;
    std::vector<ScalarKeyframe> out{first};
    for (std::size_t k = i; k < keys.size(); ++k) {
        ScalarKeyframe next = keys[k];
        next.time -= cut;
        out.push_back(next);
    }
    return make_scalar_track(std::move(out));
}

std::vector<MediaTime> keyframe_sample_times(const std::vector<ScalarKeyframe>& track, MediaTime duration,
                                             float tolerance) {
    return sample_times(track, duration, tolerance);
}

std::vector<MediaTime> keyframe_sample_times(const std::vector<MotionKeyframe>& track, MediaTime duration,
                                             float tolerance) {
    return sample_times(track, duration, tolerance);
}

std::optional<FadeFit> fit_opacity_fade(const std::vector<ScalarKeyframe>& track, MediaTime duration) {
    if (track.empty() || std::all_of(track.begin(), track.end(), [](const ScalarKeyframe& k) { return k.value >= 1; }))
        return std::nullopt;
    const MediaTime d = std::max(duration, MediaTime::zero());
    std::optional<MediaTime> first, last;
    for (const ScalarKeyframe& k : track) {
        if (k.value < 1 || k.time < MediaTime::zero() || k.time > d) continue;
        if (!first) first = k.time;
        last = k.time;
    }
    FadeFit fit;
    fit.fade_in = cue_opacity_at(track, MediaTime::zero()) < 1 ? first.value_or(d) : MediaTime::zero();
    fit.fade_out = cue_opacity_at(track, d) < 1 ? d - last.value_or(MediaTime::zero()) : MediaTime::zero();
    const ScalarTrack fade = fade_keyframes(fit.fade_in, fit.fade_out, d);
    if (!fade) return fit;
    std::vector<MediaTime> tests{MediaTime::zero(), d};
    for (const auto* keys : {&track, fade.get()})
        for (const ScalarKeyframe& k : *keys)
            if (k.time >= MediaTime::zero() && k.time <= d) tests.push_back(k.time);
    std::sort(tests.begin(), tests.end());
    tests.erase(std::unique(tests.begin(), tests.end()), tests.end());
    const auto close = [&](MediaTime t) {
        return std::abs(cue_opacity_at(*fade, t) - cue_opacity_at(track, t)) <= 0.0019607844f;
    };
    fit.exact = true;
    for (std::size_t i = 0; i < tests.size() && fit.exact; ++i) {
        fit.exact = close(tests[i]) && close(std::max(tests[i] - MediaTime(1), MediaTime::zero()));
        if (fit.exact && i + 1 < tests.size()) fit.exact = close(tests[i] + (tests[i + 1] - tests[i]) / 2);
    }
    return fit;
}

}  // namespace nuvra::subtitle::exporter
