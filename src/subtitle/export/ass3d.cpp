// 3D-ASS: every event twice, squeezed into the left (top) and right (bottom) half of a
// side-by-side (top-bottom) frame and moved apart by the cue's depth. Curves ASS cannot express
// are cut into straight \move pieces.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

namespace {

constexpr float kMotionTolerance = 1.3020834e-4f;
constexpr float kDepthTolerance = 4.8828126e-5f;
constexpr float kOpacityTolerance = 0.0019607844f;

struct Layout {
    int scale_x, scale_y;
    int left_l, left_r, left_v, right_l, right_r, right_v;
    float eye_width;
    int shift_limit;
    std::string_view border_tag;
};

Layout layout_of(AssMode mode) {
    if (mode == AssMode::TopBottom) return {100, 50, 60, 60, 565, 60, 60, 25, 1920, 59, "\\ybord1.5"};
    return {50, 100, 30, 990, 50, 990, 30, 50, 960, 29, "\\xbord1.5"};
}

std::string header(AssMode mode) {
    const Layout l = layout_of(mode);
    std::string out =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\nLayoutResX: 1920\nLayoutResY: 1080\n"
        "WrapStyle: 0\nScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n";
    const auto style = [&](std::string_view name, int ml, int mr, int mv) {
        return fmt::format("Style: {},Arial,54,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,{},{},0,0,1,3,0,2,"
                           "{},{},{},1\n",
                           name, l.scale_x, l.scale_y, ml, mr, mv);
    };
    out += style("Left", l.left_l, l.left_r, l.left_v);
    out += style("Right", l.right_l, l.right_r, l.right_v);
    out += "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    return out;
}

struct AssEvent {
    bool positioned = true;
    EyeState from, to;
    std::int64_t move_start = 0, move_end = 0;  // ms since the event's start
    std::string fade;
    std::int64_t cs_start = 0, cs_end = 0;
    std::int32_t shift = 0;
};

std::int64_t centis(MediaTime t) { return std::max<std::int64_t>(t.count(), 0) / 100'000; }

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

std::int32_t margin_shift(const ExportCue& cue, MediaTime d, const Layout& l) {
    if (!cue.depth || cue.depth->empty()) return 0;
    const std::vector<ScalarKeyframe>& keys = *cue.depth;
    float m = std::max(finite_or_zero(cue_opacity_at(keys, MediaTime::zero())), finite_or_zero(cue_opacity_at(keys, d)));
    for (MediaTime t : keyframe_sample_times(keys, d, kDepthTolerance)) m = std::max(m, finite_or_zero(cue_opacity_at(keys, t)));
    const float v = std::round(m * 0.5f * l.eye_width);
    const std::int32_t s = std::isnan(v) ? 0
                           : v >= 2147483647.0f ? std::numeric_limits<std::int32_t>::max()
                           : v <= -2147483648.0f ? std::numeric_limits<std::int32_t>::min()
                                                 : static_cast<std::int32_t>(v);
    return std::clamp(s, -l.shift_limit, l.shift_limit);
}

std::vector<MediaTime> curve_times(const ExportCue& cue, MediaTime d) {
    std::vector<MediaTime> times;
    if (cue.position)
        if (const auto* track = std::get_if<MotionTrack>(&*cue.position); track && *track && !(*track)->empty())
            times = keyframe_sample_times(**track, d, kMotionTolerance);
    if (cue.depth && !cue.depth->empty()) {
        const auto more = keyframe_sample_times(*cue.depth, d, kDepthTolerance);
        times.insert(times.end(), more.begin(), more.end());
    }
    return times;
}

int piece_alpha(const ExportCue& cue, MediaTime t, MediaTime d) {
    float o = 1;
    if (cue.opacity && !cue.opacity->empty()) {
        std::int64_t u = std::max<std::int64_t>((cue.start + t).count(), 0);
        u = u - u % 100'000 - cue.start.count();
        o = cue_opacity_at(*cue.opacity, std::clamp(MediaTime(u), MediaTime::zero(), d));
        if (!std::isfinite(o)) o = 1;
    }
    return static_cast<int>(std::clamp(std::round((1 - std::clamp(o, 0.0f, 1.0f)) * 255), 0.0f, 255.0f));
}

struct PlannedSegment {
    AssSegment segment;
    EyeState from, to;
    std::array<std::string, 4> from_texts, to_texts;
};

std::vector<PlannedSegment> plan_segments(AssMode mode, const ExportCue& cue, MediaTime d,
                                          const std::vector<MediaTime>& times) {
    std::vector<PlannedSegment> out;
    for (const AssSegment& s : ass_event_segments(d, cue, times)) {
        const auto [from, to] = eye_move_segment(mode, cue, d, s.a, s.b);
        out.push_back({s, from, to, eye_position_texts(mode, from.point.x, from.point.y, from.depth),
                       eye_position_texts(mode, to.point.x, to.point.y, to.depth)});
    }
    return out;
}

std::vector<AssEvent> plan_cue(AssMode mode, const ExportCue& cue, bool flagged) {
    const MediaTime d = std::max(cue.end - cue.start, MediaTime::zero());
    const std::int64_t cs0 = centis(cue.start);
    const std::string fade =
        cue.opacity && !cue.opacity->empty() ? ass_fade_tag(*cue.opacity, d) : std::string();
    if (flagged) {
        AssEvent e{.positioned = false, .fade = fade, .cs_start = cs0, .cs_end = centis(cue.end),
                   .shift = margin_shift(cue, d, layout_of(mode))};
        return {e};
    }
    std::vector<MediaTime> times = curve_times(cue, d);
    std::vector<PlannedSegment> segs = plan_segments(mode, cue, d, times);
    std::vector<std::size_t> moving;
    for (std::size_t i = 0; i < segs.size(); ++i)
        if (segs[i].from_texts != segs[i].to_texts) moving.push_back(i);
    const std::int64_t cs_end = centis(cue.start + d);
    if (moving.empty() && std::all_of(segs.begin(), segs.end(), [&](const PlannedSegment& s) {
            return s.from_texts == segs.front().from_texts;
        })) {
        EyeState s{cue_point_at(cue, MediaTime::zero()), 0.0f};
        if (cue.depth && !cue.depth->empty()) s.depth = finite_or_zero(cue_opacity_at(*cue.depth, MediaTime::zero()));
        return {AssEvent{.from = s, .to = s, .fade = fade, .cs_start = cs0, .cs_end = cs_end}};
    }
    if (moving.size() == 1) {
        const std::size_t k = moving.front();
        bool single = true;
        for (std::size_t i = 0; i < segs.size() && single; ++i) {
            if (i < k) single = segs[i].from_texts == segs[k].from_texts && segs[i].to_texts == segs[k].from_texts;
            if (i > k) single = segs[i].from_texts == segs[k].to_texts && segs[i].to_texts == segs[k].to_texts;
        }
        if (single)
            return {AssEvent{.from = segs[k].from, .to = segs[k].to, .move_start = (segs[k].segment.ca - cs0) * 10,
                             .move_end = (segs[k].segment.cb - cs0) * 10, .fade = fade, .cs_start = cs0,
                             .cs_end = cs_end}};
    }
    if (cue.opacity && !cue.opacity->empty()) {
        const auto more = keyframe_sample_times(*cue.opacity, d, kOpacityTolerance);
        times.insert(times.end(), more.begin(), more.end());
        segs = plan_segments(mode, cue, d, times);
    }
    std::vector<AssEvent> events;
    for (const PlannedSegment& s : segs) {
        const std::int64_t length = (s.segment.cb - s.segment.ca) * 10;
        const int a0 = piece_alpha(cue, s.segment.a, d), a1 = piece_alpha(cue, s.segment.b, d);
        std::string piece_fade;
        if (a0 != 0 || a1 != 0) piece_fade = fmt::format("\\fade({},{},{},0,{},{},{})", a0, a1, a1, length, length, length);
        events.push_back({.from = s.from, .to = s.to, .move_start = 0, .move_end = length, .fade = piece_fade,
                          .cs_start = s.segment.ca, .cs_end = s.segment.cb});
    }
    return events;
}

std::string script_value(float v) { return shortest(round_to(v, 2)); }

std::pair<std::string, std::string> eye_xy(AssMode mode, const EyeState& s, float sign, float half) {
    const float x = s.point.x + sign * s.depth / 2;
    if (mode == AssMode::TopBottom) return {script_value(x * 1920.0f), script_value((s.point.y * 0.5f + half) * 1080.0f)};
    return {script_value((x * 0.5f + half) * 1920.0f), script_value(s.point.y * 1080.0f)};
}

void write_event(std::string& out, AssMode mode, const ExportCue& cue, const AssEvent& e, const std::string& text) {
    for (int eye = 0; eye < 2; ++eye) {
        const float sign = eye == 0 ? 1.0f : -1.0f;
        const float half = eye == 0 ? 0.0f : 0.5f;
        const int s = e.shift;
        int ml, mr, mv;
        if (mode == AssMode::SideBySide) {
            ml = eye == 0 ? 30 + s : 990 - s;
            mr = eye == 0 ? 990 - s : 30 + s;
            mv = 50;
        } else {
            ml = eye == 0 ? 60 + s : 60 - s;
            mr = eye == 0 ? 60 - s : 60 + s;
            mv = (eye == 0) == (cue.region == 0) ? 25 : 565;
        }
        std::string pos;
        if (e.positioned) {
            const auto [x1, y1] = eye_xy(mode, e.from, sign, half);
            const auto [x2, y2] = eye_xy(mode, e.to, sign, half);
            if (x1 == x2 && y1 == y2) pos = fmt::format("\\pos({},{})", x1, y1);
            else if (e.move_start == 0 && e.move_end == (e.cs_end - e.cs_start) * 10)
                pos = fmt::format("\\move({},{},{},{})", x1, y1, x2, y2);
            else pos = fmt::format("\\move({},{},{},{},{},{})", x1, y1, x2, y2, e.move_start, e.move_end);
        }
        const int an = std::min<int>(cue.align_h, 2) - 3 * std::min<int>(cue.region, 2) + 7;
        out += fmt::format("Dialogue: 0,{},{},{},,{},{},{},,{{\\an{}{}{}{}}}{}\n", ass_time_text(e.cs_start),
                           ass_time_text(e.cs_end), eye == 0 ? "Left" : "Right", ml, mr, mv, an,
                           layout_of(mode).border_tag, pos, e.fade, text);
    }
}

}  // namespace

std::vector<AssSegment> ass_event_segments(MediaTime d, const ExportCue& cue, std::vector<MediaTime> times) {
    times.push_back(MediaTime::zero());
    times.push_back(d);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<AssSegment> out;
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        const std::int64_t ca = centis(cue.start + times[i]), cb = centis(cue.start + times[i + 1]);
        if (ca < cb) out.push_back({times[i], times[i + 1], ca, cb});
    }
    return out;
}

std::string write_ass_export(const std::vector<ExportCue>& cues, AssMode mode) {
    std::string out = header(mode);
    const std::vector<const ExportCue*> order = visible_cues_in_order(cues);
    const std::vector<std::uint8_t> flags = cue_overlap_flags(order, mode);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string text = ass_override_tags(order[i]->runs, mode);
        for (const AssEvent& e : plan_cue(mode, *order[i], flags[i] != 0)) write_event(out, mode, *order[i], e, text);
    }
    return out;
}

}  // namespace nuvra::subtitle::exporter::internal
