// The plain ASS script: one style, one Dialogue line per cue, depth tracks in the extradata
// section that this program reads back.
#include <cmath>

#include <fmt/core.h>

#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

namespace {

constexpr std::string_view kPlainHeader =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 1920\n"
    "PlayResY: 1080\n"
    "WrapStyle: 0\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
    "MarginV, Encoding\n"
    "Style: Default,Arial,54,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,3,0,2,60,60,50,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

bool same_easing(const KeyframeEasing& a, const KeyframeEasing& b) {
    if (a.kind != b.kind) return false;
    return a.kind != KeyframeEasing::Kind::CubicBezier ||
           (a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2);
}

bool same_track(const std::vector<ScalarKeyframe>& a, const std::vector<ScalarKeyframe>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || !(a[i].value == b[i].value) || !same_easing(a[i].easing, b[i].easing))
            return false;
    return true;
}

std::string depth_track_text(const std::vector<ScalarKeyframe>& keys) {
    if (!scalar_varies(make_scalar_track(keys))) return shortest(keys.front().value);
    std::string out;
    for (const ScalarKeyframe& k : keys) {
        if (!out.empty()) out += ';';
        out += fmt::format("{}={}~", k.time.count(), shortest(k.value));
        switch (k.easing.kind) {
            case KeyframeEasing::Kind::Hold: out += 'h'; break;
            case KeyframeEasing::Kind::Linear: out += 'l'; break;
            case KeyframeEasing::Kind::CubicBezier:
                out += fmt::format("s{}/{}/{}/{}", shortest(k.easing.x1), shortest(k.easing.y1), shortest(k.easing.x2),
                                   shortest(k.easing.y2));
                break;
        }
    }
    return out;
}

long px(float v, float size) { return std::lround(v * size); }

std::string position_tag(const ExportCue& cue) {
    if (!cue.position) return {};
    const auto pos = [](FixedPosition p) { return fmt::format("\\pos({},{})", px(p.x, 1920), px(p.y, 1080)); };
    if (const auto* fixed = std::get_if<FixedPosition>(&*cue.position)) return pos(*fixed);
    const MotionTrack& track = std::get<MotionTrack>(*cue.position);
    if (!track || track->empty()) return {};
    const std::vector<MotionKeyframe>& keys = *track;
    if (!position_moves(cue)) return pos(cue_motion_at(keys, MediaTime::zero()));
    MediaTime t1 = keys.front().time, t2 = keys.back().time;
    FixedPosition p1 = cue_motion_at(keys, t1), p2 = cue_motion_at(keys, t2);
    if (const auto move = single_linear_move(keys)) {
        t1 = keys[move->from].time;
        t2 = keys[move->to].time;
        p1 = {keys[move->from].x, keys[move->from].y};
        p2 = {keys[move->to].x, keys[move->to].y};
    }
    const std::int64_t ms1 = ass_millis(t1), ms2 = ass_millis(t2);
    if (ms1 >= ms2) return pos(p2);
    return fmt::format("\\move({},{},{},{},{},{})", px(p1.x, 1920), px(p1.y, 1080), px(p2.x, 1920), px(p2.y, 1080), ms1,
                       ms2);
}

}  // namespace

std::string write_plain_ass(const std::vector<ExportCue>& cues) {
    std::string out(kPlainHeader);
    std::vector<const std::vector<ScalarKeyframe>*> depth_list;
    for (const ExportCue* cue : visible_cues_in_order(cues)) {
        std::string text;
        if (cue->depth && !cue->depth->empty()) {
            std::size_t index = 0;
            while (index < depth_list.size() && !same_track(*depth_list[index], *cue->depth)) ++index;
            if (index == depth_list.size()) depth_list.push_back(cue->depth.get());
            text += fmt::format("{{={}}}", index);
        }
        text += fmt::format("{{\\an{}", 7 + std::min<int>(cue->align_h, 2) - 3 * std::min<int>(cue->region, 2));
        text += position_tag(*cue);
        if (cue->opacity && !cue->opacity->empty())
            text += ass_fade_tag(*cue->opacity, std::max(cue->end - cue->start, MediaTime::zero()));
        text += "}";
        text += ass_override_tags(cue->runs, AssMode::Plain);
        out += fmt::format("Dialogue: 0,{},{},Default,,0,0,0,,{}\n", ass_time_text(std::max<std::int64_t>(cue->start.count(), 0) / 100'000),
                           ass_time_text(std::max<std::int64_t>(cue->end.count(), 0) / 100'000), text);
    }
    if (!depth_list.empty()) {
        out += "\n[Aegisub Extradata]\n";
        for (std::size_t i = 0; i < depth_list.size(); ++i)
            out += fmt::format("Data: {},nuvra-depth,e{}\n", i, depth_track_text(*depth_list[i]));
    }
    return out;
}

}  // namespace nuvra::subtitle::exporter::internal
