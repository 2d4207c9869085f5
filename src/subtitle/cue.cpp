#include "subtitle/cue.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "subtitle/internal/text.h"

namespace nuvra::subtitle {

Cue cue_from_plain_text(std::string_view text) {
    CueText body;
    body.runs.push_back(StyledRun{std::string(text), CueStyle{}});
    return Cue{std::move(body), MediaTime::zero(), MediaTime::zero()};
}

Cue clone_cue(const Cue& cue) { return cue; }  // Box deep-copies ruby; shared lists stay shared

CueStyle clone_cue_style(const CueStyle& style) { return style; }

bool font_families_eq(const FontFamilyList& a, const FontFamilyList& b) {
    if (!a || !b) return !a && !b;
    if (a == b) return true;
    return *a == *b;
}

bool ruby_annotation_eq(const RubyAnnotation& a, const RubyAnnotation& b) {
    if (a.annotations.size() != b.annotations.size()) return false;
    for (std::size_t i = 0; i < a.annotations.size(); ++i) {
        const RubyText& x = a.annotations[i];
        const RubyText& y = b.annotations[i];
        if (x.run.text != y.run.text || !cue_style_eq(x.run.style, y.run.style) ||
            x.position != y.position)
            return false;
    }
    return a.align == b.align && a.container == b.container;
}

bool cue_style_eq(const CueStyle& a, const CueStyle& b) {
    // std::optional<float> compares its values with ==, so a NaN never equals anything.
    if (a.italic != b.italic || a.underline != b.underline || a.strikeout != b.strikeout ||
        a.opaque_box != b.opaque_box)
        return false;
    if (!font_families_eq(a.font_family, b.font_family)) return false;
    if (a.font_size != b.font_size || a.bold != b.bold || a.color != b.color ||
        a.outline_color != b.outline_color || a.outline_width != b.outline_width ||
        a.shadow_color != b.shadow_color || a.shadow_offset != b.shadow_offset ||
        a.background_color != b.background_color || a.letter_spacing != b.letter_spacing ||
        a.scale_x != b.scale_x || a.scale_y != b.scale_y || a.rotation_z != b.rotation_z ||
        a.rotation_x != b.rotation_x || a.rotation_y != b.rotation_y || a.shear_x != b.shear_x ||
        a.shear_y != b.shear_y || a.text_align != b.text_align)
        return false;
    if (!a.ruby || !b.ruby) return !a.ruby && !b.ruby;
    return ruby_annotation_eq(*a.ruby, *b.ruby);
}

void push_styled_text(CueText& cue, std::string_view text, const CueStyle& style) {
    if (text.empty()) return;
    if (!cue.runs.empty() && cue_style_eq(cue.runs.back().style, style)) {
        cue.runs.back().text += text;
        return;
    }
    cue.runs.push_back(StyledRun{std::string(text), clone_cue_style(style)});
}

void append_cue(std::optional<Cue>& accumulated, const Cue& next) {
    if (!accumulated) {
        accumulated = clone_cue(next);
        return;
    }
    if (!accumulated->is_text() || !next.is_text()) return;
    CueText& into = accumulated->text();
    const CueStyle joint = into.runs.empty() ? CueStyle{} : into.runs.back().style;
    push_styled_text(into, "\n", joint);
    for (const StyledRun& run : next.text().runs) push_styled_text(into, run.text, run.style);
}

void trim_cue_runs(CueText& cue) {
    auto& runs = cue.runs;
    const auto blank = [](const StyledRun& r) { return utf8::trim(r.text).empty(); };
    const auto first = std::find_if_not(runs.begin(), runs.end(), blank);
    runs.erase(runs.begin(), first);
    while (!runs.empty() && blank(runs.back())) runs.pop_back();
    if (runs.empty()) return;
    runs.front().text = std::string(utf8::trim_start(runs.front().text));
    runs.back().text = std::string(utf8::trim_end(runs.back().text));
}

ScalarTrack make_scalar_track(std::vector<ScalarKeyframe> keys) {
    if (keys.empty()) return nullptr;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    return std::make_shared<const std::vector<ScalarKeyframe>>(std::move(keys));
}

MotionTrack make_motion_track(std::vector<MotionKeyframe> keys) {
    if (keys.empty()) return nullptr;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    return std::make_shared<const std::vector<MotionKeyframe>>(std::move(keys));
}

ScalarTrack fade_keyframes(MediaTime fade_in, MediaTime fade_out, MediaTime cue_duration) {
    // In ticks: the split point needs 128-bit products and the fade-out start saturates.
    const std::int64_t fi = std::max<std::int64_t>(fade_in.count(), 0);
    const std::int64_t fo = std::max<std::int64_t>(fade_out.count(), 0);
    const std::int64_t duration = cue_duration.count();
    if (fi == 0 && fo == 0) return nullptr;
    const auto key = [](std::int64_t t, float v) {
        return ScalarKeyframe{MediaTime(t), KeyframeEasing{KeyframeEasing::Kind::Linear}, v};
    };
    const auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    std::vector<ScalarKeyframe> keys;
    const std::int64_t fade_out_at = text::saturating_sub(duration, fo);
    if (fi > 0 && fi <= fade_out_at) {
        keys = {key(0, 0), key(fi, 1), key(fade_out_at, 1)};
        if (fo > 0) keys.push_back(key(duration, 0));
    } else if (fi > 0 && fo > 0) {
        const auto t = static_cast<std::int64_t>(static_cast<__int128>(duration) * fi / (fi + fo));
        const float up = static_cast<float>(t) / static_cast<float>(fi);
        const float down = static_cast<float>(duration - t) / static_cast<float>(fo);
        const float peak = clamp01(std::isnan(down) ? up : std::min(up, down));
        keys = {key(0, 0), key(t, peak), key(duration, 0)};
    } else if (fi > 0) {
        const float peak = clamp01(std::min(static_cast<float>(duration) / static_cast<float>(fi), 1.0f));
        keys = {key(0, 0), key(duration, peak)};
    } else if (fo <= duration) {
        keys = {key(0, 1), key(fade_out_at, 1), key(duration, 0)};
    } else {
        const float peak = clamp01(std::min(1.0f, static_cast<float>(duration) / static_cast<float>(fo)));
        keys = {key(0, peak), key(duration, 0)};
    }
    return make_scalar_track(std::move(keys));
}

float eased_fraction(const KeyframeEasing& easing, double f) {
    switch (easing.kind) {
    case KeyframeEasing::Kind::Hold:
        return 0.0f;
    case KeyframeEasing::Kind::Linear:
        return static_cast<float>(f);
    case KeyframeEasing::Kind::CubicBezier:
        break;
    }
    const float target = static_cast<float>(f);
    const auto bezier = [](float u, float p1, float p2) {
        const float v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    float lo = 0, hi = 1;
    for (int step = 0; step < 32; ++step) {
        const float mid = (lo + hi) / 2;
        if (target > bezier(mid, easing.x1, easing.x2)) lo = mid;
        else hi = mid;
    }
    return bezier((lo + hi) / 2, easing.y1, easing.y2);
}

namespace {

// The keyframe k whose segment holds t and the eased fraction along it; no fraction at the list
// ends, where keyframe k's value applies as it is.
template <class Key>
std::pair<std::size_t, std::optional<float>> locate(const std::vector<Key>& keys, MediaTime t) {
    const auto upper = std::upper_bound(keys.begin(), keys.end(), t,
                                        [](MediaTime v, const Key& k) { return v < k.time; });
    const auto c = static_cast<std::size_t>(upper - keys.begin());
    if (c == 0) return {0, std::nullopt};
    if (c == keys.size()) return {keys.size() - 1, std::nullopt};
    const Key& a = keys[c - 1];
    const Key& b = keys[c];
    const double f = static_cast<double>((t - a.time).count()) / static_cast<double>((b.time - a.time).count());
    return {c - 1, eased_fraction(a.easing, f)};
}

}  // namespace

float cue_opacity_at(const std::vector<ScalarKeyframe>& keys, MediaTime t) {
    const auto [k, fraction] = locate(keys, t);
    if (!fraction) return keys[k].value;
    return keys[k].value + (keys[k + 1].value - keys[k].value) * *fraction;
}

FixedPosition cue_motion_at(const std::vector<MotionKeyframe>& keys, MediaTime t) {
    const auto [k, fraction] = locate(keys, t);
    if (!fraction) return {keys[k].x, keys[k].y};
    const MotionKeyframe& a = keys[k];
    const MotionKeyframe& b = keys[k + 1];
    return {a.x + (b.x - a.x) * *fraction, a.y + (b.y - a.y) * *fraction};
}

}  // namespace nuvra::subtitle
