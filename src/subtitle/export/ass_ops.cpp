// The ASS pieces both ASS writers share: run override tags, times, fade tags, overlap flags and
// the per-eye positions of the 3D layouts.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

namespace {

// The whole percentage of a scale when it is written: positive, normal and not 100.
std::optional<float> written_scale(const std::optional<float>& scale) {
    if (!scale) return std::nullopt;
    const float w = std::round(*scale * 100.0f);
    if (!std::isnormal(w) || w <= 0 || w == 100.0f) return std::nullopt;
    return w;
}

std::uint32_t saturate_u32(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

void scale_tag(std::string& out, std::string_view tag, const std::optional<float>& now,
               const std::optional<float>& before, float factor) {
    if (const auto w = written_scale(now)) {
        out += tag;
        out += shortest(static_cast<float>(saturate_u32(*w)) * factor);
    } else if (written_scale(before)) {
        out += tag;
    }
}

std::string ass_run_text(std::string_view text) {
    std::string out;
    for (char c : normalize_newlines(text)) {
        if (c == '\n') out += "\\N";
        else if (c == '{') out += "\xEF\xBD\x9B";
        else if (c == '}') out += "\xEF\xBD\x9D";
        else out += c;
    }
    return out;
}

}  // namespace

std::string ass_override_tags(const std::vector<StyledRun>& runs, AssMode mode) {
    const float fx = mode == AssMode::SideBySide ? 0.5f : 1.0f;
    const float fy = mode == AssMode::TopBottom ? 0.5f : 1.0f;
    std::string out;
    const CueStyle* previous = nullptr;
    for (const StyledRun& run : runs) {
        if (run.text.empty()) continue;
        const CueStyle& s = run.style;
        Rgba c{255, 255, 255, 255};
        if (colour_written(s.color)) c = *s.color;
        out += fmt::format("{{\\b{}\\i{}\\u{}\\c&H{:02X}{:02X}{:02X}&", s.bold.value_or(true) ? 1 : 0, s.italic ? 1 : 0,
                           s.underline ? 1 : 0, c.b, c.g, c.r);
        scale_tag(out, "\\fscx", s.scale_x, previous ? previous->scale_x : std::nullopt, fx);
        scale_tag(out, "\\fscy", s.scale_y, previous ? previous->scale_y : std::nullopt, fy);
        if (s.outline_width && *s.outline_width == 0) {
            out += "\\bord0";
        } else if (previous && previous->outline_width && *previous->outline_width == 0) {
            out += "\\bord";
            if (mode == AssMode::SideBySide) out += "\\xbord1.5";
            if (mode == AssMode::TopBottom) out += "\\ybord1.5";
        }
        if (s.shadow_offset && *s.shadow_offset == 0) out += "\\shad0";
        else if (previous && previous->shadow_offset && *previous->shadow_offset == 0) out += "\\shad";
        out += "}";
        out += ass_run_text(run.text);
        previous = &s;
    }
    return out;
}

std::string ass_time_text(std::int64_t centiseconds) {
    const std::int64_t x =
        centiseconds > std::numeric_limits<std::int64_t>::max() / 100'000 ? std::numeric_limits<std::int64_t>::max()
                                                                          : std::max<std::int64_t>(centiseconds * 100'000, 0);
    return fmt::format("{}:{:02}:{:02}.{:02}", x / 36'000'000'000, (x / 600'000'000) % 60, (x / 10'000'000) % 60,
                       (x / 100'000) % 100);
}

std::int64_t ass_millis(MediaTime t) {
    const std::int64_t v = t.count() + 5'000;
    return v >= 0 ? v / 10'000 : -((-v + 9'999) / 10'000);
}

std::optional<std::string> ass_keyframe_fade_tag(const std::vector<ScalarKeyframe>& keys) {
    const std::size_t n = keys.size();
    if (n == 0 || n > 4) return std::nullopt;
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (keys[k].easing.kind != KeyframeEasing::Kind::Linear && !(keys[k].value == keys[k + 1].value))
            return std::nullopt;
    const auto alpha = [&](std::size_t k) {
        const float a = std::round(255.0f * (1.0f - std::clamp(keys[k].value, 0.0f, 1.0f)));
        return static_cast<int>(std::clamp(std::isnan(a) ? 0.0f : a, 0.0f, 255.0f));
    };
    const auto ms = [&](std::size_t k) { return ass_millis(keys[k].time); };
    const auto tag = [](int a1, int a2, int a3, std::int64_t t1, std::int64_t t2, std::int64_t t3, std::int64_t t4) {
        return fmt::format("\\fade({},{},{},{},{},{},{})", a1, a2, a3, t1, t2, t3, t4);
    };
    switch (n) {
        case 1: return tag(alpha(0), alpha(0), alpha(0), 0, 0, 0, 0);
        case 2: return tag(alpha(0), alpha(1), alpha(1), ms(0), ms(1), ms(1), ms(1));
        case 3: return tag(alpha(0), alpha(1), alpha(2), ms(0), ms(1), ms(1), ms(2));
        default:
            if (!(keys[1].value == keys[2].value)) return std::nullopt;
            return tag(alpha(0), alpha(1), alpha(3), ms(0), ms(1), ms(2), ms(3));
    }
}

std::string ass_fade_tag(const std::vector<ScalarKeyframe>& keys, MediaTime duration) {
    const std::optional<FadeFit> fit = fit_opacity_fade(keys, duration);
    if (!fit) return {};
    const std::string fad = fmt::format("\\fad({},{})", ass_millis(fit->fade_in), ass_millis(fit->fade_out));
    if (fit->exact) return fad;
    return ass_keyframe_fade_tag(keys).value_or(fad);
}

std::vector<std::uint8_t> cue_overlap_flags(const std::vector<const ExportCue*>& cues, AssMode mode) {
    std::vector<std::uint8_t> flags(cues.size(), 0);
    for (std::uint8_t region : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{1}}) {
        if (region == 1 && mode != AssMode::SideBySide) continue;
        std::optional<std::size_t> latest;
        for (std::size_t i = 0; i < cues.size(); ++i) {
            const ExportCue& cue = *cues[i];
            if (cue.position || cue.region != region) continue;
            if (latest && cue.start < cues[*latest]->end) flags[i] = flags[*latest] = 1;
            if (!latest || cue.end > cues[*latest]->end) latest = i;
        }
    }
    return flags;
}

std::array<std::string, 4> eye_position_texts(AssMode mode, float x, float y, float d) {
    const auto text = [](float v) { return shortest(round_to(v, 2)); };
    if (mode == AssMode::TopBottom)
        return {text((x + d / 2) * 1920.0f), text((y * 0.5f) * 1080.0f), text((x - d / 2) * 1920.0f),
                text((y * 0.5f + 0.5f) * 1080.0f)};
    return {text(((x + d / 2) * 0.5f) * 1920.0f), text(y * 1080.0f), text(((x - d / 2) * 0.5f + 0.5f) * 1920.0f),
            text(y * 1080.0f)};
}

namespace {

EyeState eye_state_at(const ExportCue& cue, MediaTime t) {
    EyeState s{cue_point_at(cue, t), 0.0f};
    if (cue.depth && !cue.depth->empty()) s.depth = cue_opacity_at(*cue.depth, t);
    if (!std::isfinite(s.depth)) s.depth = 0;
    return s;
}

std::array<std::string, 4> texts_of(AssMode mode, const EyeState& s) {
    return eye_position_texts(mode, s.point.x, s.point.y, s.depth);
}

}  // namespace

bool eye_position_changed(AssMode mode, const ExportCue& cue, MediaTime t) {
    if (t < MediaTime(1)) return false;
    return texts_of(mode, eye_state_at(cue, t - MediaTime(1))) != texts_of(mode, eye_state_at(cue, t));
}

std::pair<EyeState, EyeState> eye_move_segment(AssMode mode, const ExportCue& cue, MediaTime duration, MediaTime a,
                                               MediaTime b) {
    const auto snap = [&](MediaTime t) {
        const std::int64_t abs = std::max<std::int64_t>((t + cue.start).count(), 0);
        return std::clamp(MediaTime(abs / 100'000 * 100'000) - cue.start, MediaTime::zero(), duration);
    };
    const MediaTime from = eye_position_changed(mode, cue, a) ? a : snap(a);
    const MediaTime to = eye_position_changed(mode, cue, b) ? b - MediaTime(1) : snap(b);
    return {eye_state_at(cue, from), eye_state_at(cue, to)};
}

std::optional<SingleMove> single_linear_move(const std::vector<MotionKeyframe>& keys) {
    const auto same = [](const MotionKeyframe& p, const MotionKeyframe& q) { return p.x == q.x && p.y == q.y; };
    std::size_t k = 0;
    while (k + 1 < keys.size() && same(keys[k + 1], keys[0])) ++k;
    if (k + 1 >= keys.size() || keys[k].easing.kind != KeyframeEasing::Kind::Linear) return std::nullopt;
    for (std::size_t j = k + 2; j < keys.size(); ++j)
        if (!same(keys[j], keys[k + 1])) return std::nullopt;
    return SingleMove{k, k + 1};
}

}  // namespace nuvra::subtitle::exporter::internal
