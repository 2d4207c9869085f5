#include "subtitle/ttml/internal/sampling.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "subtitle/internal/text.h"
#include "subtitle/ttml/internal/styles.h"

namespace nuvra::subtitle::ttml {
namespace {

constexpr double kKeyEpsilon = 1e-9;

std::size_t index_at(const std::vector<double>& keys, double q) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] <= q + kKeyEpsilon) index = i;
    return index;
}

std::optional<double> valid_duration(const TtmlAnimation& a, double begin, double end) {
    const double d = a.has_duration ? a.duration : end - begin;
    if (std::isfinite(d) && d > 0) return d;
    return std::nullopt;
}

double iteration_start(double begin, double d, double t) {
    return begin + std::max(std::floor((t - begin) / d), 0.0) * d;
}

// Progress, segment and eased fraction of a sample at `at`.
struct SegmentPosition {
    std::size_t i = 0;
    bool last = false;
    float u = 0;
    bool at_key = false;
};

SegmentPosition segment_at(double f, double d, const std::vector<double>& k, const TtmlAnimation& a, double at) {
    const double p = std::clamp((at - f) / d, 0.0, 1.0);
    SegmentPosition s;
    s.i = index_at(k, p);
    if (s.i + 1 >= k.size()) {
        s.last = true;
        s.at_key = true;
        return s;
    }
    double u = k[s.i + 1] <= k[s.i] ? 1.0 : std::clamp((p - k[s.i]) / (k[s.i + 1] - k[s.i]), 0.0, 1.0);
    if (a.discrete) u = 0;
    else if (s.i < a.key_splines.size()) {
        const KeySpline& ks = a.key_splines[s.i];
        u = eased_fraction(KeyframeEasing{KeyframeEasing::Kind::CubicBezier, ks.x1, ks.y1, ks.x2, ks.y2}, u);
    }
    s.u = static_cast<float>(u);
    s.at_key = std::fabs(p - k[s.i]) <= kKeyEpsilon;
    return s;
}

// The running segment of an animation over a cue starting at s.
struct Running {
    double f = 0, d = 0, m = 0;
};

std::optional<Running> running_over(const CueAnimation& c, const CueInterval& cue) {
    const TtmlAnimation& a = *c.animation;
    if (!(c.begin <= cue.start && cue.start < c.end) || a.discrete) return std::nullopt;
    const auto d = valid_duration(a, c.begin, c.end);
    if (!d) return std::nullopt;
    Running r{iteration_start(c.begin, *d, cue.start), *d, 0};
    r.m = r.f + r.d;
    for (double bound : {cue.end, c.end})
        if (!std::isnan(bound)) r.m = std::isnan(r.m) ? bound : std::min(r.m, bound);
    return r;
}

// Spline easing for the segment when the cue starts at a key and ends exactly at the next one.
KeyframeEasing segment_easing(const Running& r, const std::vector<double>& k, const TtmlAnimation& a,
                              const AnimationSample& at_start) {
    const std::size_t i = at_start.segment;
    if (at_start.at_key && i + 1 < k.size() && std::fabs(r.f + r.d * k[i + 1] - r.m) < kKeyEpsilon &&
        i < a.key_splines.size()) {
        const KeySpline& ks = a.key_splines[i];
        return KeyframeEasing{KeyframeEasing::Kind::CubicBezier, ks.x1, ks.y1, ks.x2, ks.y2};
    }
    return KeyframeEasing{KeyframeEasing::Kind::Linear};
}

const std::vector<std::string>* animated_values(const TtmlAnimation& a, TtmlStyleKind kind) {
    for (const auto& [k, values] : a.values)
        if (k == kind) return &values;
    return nullptr;
}

struct ScalarSegment {
    float start = 0, end = 0;
    KeyframeEasing easing;
};

std::optional<ScalarSegment> scalar_segment(const CueAnimation& c, const CueInterval& cue, const std::vector<float>& v) {
    const auto r = running_over(c, cue);
    if (!r || v.empty()) return std::nullopt;
    const auto k = animation_key_fractions(*c.animation, v.size());
    const AnimationSample s = sample_animation_scalar(r->f, r->d, k, v, *c.animation, cue.start);
    const AnimationSample e = sample_animation_scalar(r->f, r->d, k, v, *c.animation, r->m);
    return ScalarSegment{s.x, e.x, segment_easing(*r, k, *c.animation, s)};
}

ScalarTrack two_keys(const CueInterval& cue, float start, float end, KeyframeEasing easing) {
    return make_scalar_track({ScalarKeyframe{MediaTime::zero(), easing, start},
                              ScalarKeyframe{cue.length, KeyframeEasing{KeyframeEasing::Kind::Linear}, end}});
}

}  // namespace

std::vector<double> animation_key_fractions(const TtmlAnimation& a, std::size_t n) {
    if (a.key_times && a.key_times->size() == n) return *a.key_times;
    if (n < 2) return {0.0};
    std::vector<double> k(n);
    for (std::size_t i = 0; i < n; ++i) k[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    return k;
}

std::optional<PropertyList> discrete_animation_values(const TtmlAnimation& a, double begin, double end, double t,
                                                      const std::vector<TtmlStyleKind>& excluded) {
    const bool active = begin <= t && t < end;
    const bool frozen = t >= end && a.freeze;
    if (!active && !frozen) return std::nullopt;
    const auto d = valid_duration(a, begin, end);
    PropertyList out;
    for (const auto& [kind, values] : a.values) {
        if (values.empty()) continue;
        if (active && !a.discrete && std::find(excluded.begin(), excluded.end(), kind) != excluded.end()) {
            if (kind == TtmlStyleKind::Opacity) set_style_property(out, kind, "1");
            continue;
        }
        const auto k = animation_key_fractions(a, values.size());
        std::size_t index;
        if (active) {
            index = d ? index_at(k, (t - iteration_start(begin, *d, t)) / *d) : 0;
        } else if (d) {
            const double o = (end - (begin + std::floor((end - begin) / *d) * *d)) / *d;
            index = (o > kKeyEpsilon && o < 0.999999999) ? index_at(k, o) : values.size() - 1;
        } else {
            index = values.size() - 1;
        }
        set_style_property(out, kind, values[std::min(index, values.size() - 1)]);
    }
    return out;
}

PropertyList node_style_at(const std::vector<TtmlNode>& nodes, std::size_t index, double t) {
    const TtmlNode& node = nodes[index];
    PropertyList list = node.properties;
    const bool block = node.kind == TtmlNodeKind::Body || node.kind == TtmlNodeKind::Div ||
                       node.kind == TtmlNodeKind::Paragraph;
    static const std::vector<TtmlStyleKind> kContinuous = {TtmlStyleKind::Disparity, TtmlStyleKind::Position,
                                                           TtmlStyleKind::Opacity};
    static const std::vector<TtmlStyleKind> kNone;
    for (std::size_t c : node.style_children) {
        const TtmlNode& child = nodes[c];
        if (child.kind == TtmlNodeKind::Set && child.begin <= t && t < child.end) {
            merge_properties(list, child.properties);
        } else if (child.kind == TtmlNodeKind::Animate && child.animation) {
            if (const auto v = discrete_animation_values(*child.animation, child.begin, child.end, t, block ? kContinuous : kNone))
                merge_properties(list, *v);
        }
    }
    return list;
}

AnimationSample sample_animation_scalar(double f, double d, const std::vector<double>& k, const std::vector<float>& v,
                                        const TtmlAnimation& a, double at) {
    const SegmentPosition s = segment_at(f, d, k, a, at);
    const std::size_t i = std::min(s.i, v.size() - 1);
    if (s.last || i + 1 >= v.size()) return {v[i], 0, i, true};
    return {v[i] + (v[i + 1] - v[i]) * s.u, 0, i, s.at_key};
}

AnimationSample sample_animation_pair(double f, double d, const std::vector<double>& k,
                                      const std::vector<std::pair<float, float>>& v, const TtmlAnimation& a, double at) {
    const SegmentPosition s = segment_at(f, d, k, a, at);
    const std::size_t i = std::min(s.i, v.size() - 1);
    if (s.last || i + 1 >= v.size()) return {v[i].first, v[i].second, i, true};
    return {v[i].first + (v[i + 1].first - v[i].first) * s.u, v[i].second + (v[i + 1].second - v[i].second) * s.u, i,
            s.at_key};
}

ScalarTrack opacity_track(const std::vector<CueAnimation>& animations, const CueInterval& cue) {
    std::vector<ScalarSegment> segments;
    for (const CueAnimation& c : animations) {
        const auto* texts = animated_values(*c.animation, TtmlStyleKind::Opacity);
        if (!texts) continue;
        std::vector<float> values;
        for (const std::string& t : *texts) {
            const auto v = text::parse_f64(utf8::trim(t));
            if (!v || !std::isfinite(*v)) break;
            values.push_back(static_cast<float>(std::clamp(*v, 0.0, 1.0)));
        }
        if (values.size() != texts->size()) continue;
        if (const auto seg = scalar_segment(c, cue, values)) segments.push_back(*seg);
    }
    if (segments.empty()) return nullptr;
    if (segments.size() == 1) return two_keys(cue, segments[0].start, segments[0].end, segments[0].easing);
    float start = 1, end = 1;
    for (const ScalarSegment& s : segments) {
        start *= s.start;
        end *= s.end;
    }
    return two_keys(cue, start, end, KeyframeEasing{KeyframeEasing::Kind::Linear});
}

std::optional<float> disparity_value(std::string_view t, const TtmlDocumentParameters& p, float font_size) {
    const auto l = parse_ttml_length(t);
    if (!l) return std::nullopt;
    float v;
    switch (l->unit) {
    case TtmlLength::Unit::Px:
        if (!p.has_root_extent) return std::nullopt;
        v = l->value / p.root_width;
        break;
    case TtmlLength::Unit::Em: v = l->value * font_size / p.aspect_ratio; break;
    case TtmlLength::Unit::C: v = l->value / p.cell_columns; break;
    case TtmlLength::Unit::Percent:
    case TtmlLength::Unit::Rw: v = l->value / 100; break;
    case TtmlLength::Unit::Rh: v = l->value / 100 / p.aspect_ratio; break;
    default: return std::nullopt;
    }
    return v == 0 ? 0.0f : -v;
}

ScalarTrack disparity_track(const std::vector<CueAnimation>& animations, const CueInterval& cue,
                            const PropertyList& placement, const TtmlDocumentParameters& params, float font_size) {
    for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
        const auto* texts = it->positional ? animated_values(*it->animation, TtmlStyleKind::Disparity) : nullptr;
        if (!texts || texts->empty()) continue;
        std::vector<float> values;
        for (const std::string& t : *texts)
            if (const auto v = disparity_value(utf8::trim(t), params, font_size)) values.push_back(*v);
        if (values.size() != texts->size()) continue;
        if (const auto seg = scalar_segment(*it, cue, values)) return two_keys(cue, seg->start, seg->end, seg->easing);
    }
    const std::string* fixed = find_property(placement, TtmlStyleKind::Disparity);
    const float value = fixed ? disparity_value(utf8::trim(*fixed), params, font_size).value_or(0.0f) : 0.0f;
    return make_scalar_track({ScalarKeyframe{MediaTime::zero(), KeyframeEasing{KeyframeEasing::Kind::Linear}, value}});
}

MotionTrack motion_track(const std::vector<CueAnimation>& animations, const CueInterval& cue,
                         const PointConverter& to_point) {
    for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
        const auto* texts = it->positional ? animated_values(*it->animation, TtmlStyleKind::Position) : nullptr;
        if (!texts || texts->empty()) continue;
        std::vector<std::pair<float, float>> points;
        for (const std::string& t : *texts)
            if (const auto p = to_point(t)) points.push_back(*p);
        if (points.size() != texts->size()) continue;
        const auto r = running_over(*it, cue);
        if (!r) continue;
        const auto k = animation_key_fractions(*it->animation, points.size());
        const AnimationSample s = sample_animation_pair(r->f, r->d, k, points, *it->animation, cue.start);
        const AnimationSample e = sample_animation_pair(r->f, r->d, k, points, *it->animation, r->m);
        return make_motion_track({MotionKeyframe{MediaTime::zero(), s.x, s.y, segment_easing(*r, k, *it->animation, s)},
                                  MotionKeyframe{cue.length, e.x, e.y, KeyframeEasing{KeyframeEasing::Kind::Linear}}});
    }
    return nullptr;
}

namespace {
bool easing_equal(const KeyframeEasing& a, const KeyframeEasing& b) {
    if (a.kind != b.kind) return false;
    if (a.kind != KeyframeEasing::Kind::CubicBezier) return true;
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}
}  // namespace

bool keyframes_equal(const ScalarTrack& a, const ScalarTrack& b) {
    if (!a || !b) return !a && !b;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](const ScalarKeyframe& x, const ScalarKeyframe& y) {
        return x.time == y.time && x.value == y.value && easing_equal(x.easing, y.easing);
    });
}

bool keyframes_equal(const MotionTrack& a, const MotionTrack& b) {
    if (!a || !b) return !a && !b;
    return std::equal(a->begin(), a->end(), b->begin(), b->end(), [](const MotionKeyframe& x, const MotionKeyframe& y) {
        return x.time == y.time && x.x == y.x && x.y == y.y && easing_equal(x.easing, y.easing);
    });
}

bool track_is_constant(const ScalarTrack& track) {
    return !track || std::all_of(track->begin(), track->end(), [&](const ScalarKeyframe& k) { return k.value == track->front().value; });
}

bool track_is_constant(const MotionTrack& track) {
    return !track || std::all_of(track->begin(), track->end(), [&](const MotionKeyframe& k) {
               return k.x == track->front().x && k.y == track->front().y;
           });
}

}  // namespace nuvra::subtitle::ttml
