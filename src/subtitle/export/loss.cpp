// The loss report: per text format, what it changes about the cues and for how many of them.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter {

namespace {

using internal::AssMode;
using Pairs = std::set<std::pair<LossProperty, LossFate>>;

// The facts of a cue's runs with text.
struct RunFacts {
    bool own_alignment = false, transparent = false, strike = false, font = false, size = false;
    bool scale_for_text = false;  // a written scale (SRT/WebVTT measure)
    bool scale_uneven = false;    // IMSC: one axis scaled without the other matching
    bool outline_any = false, outline_real = false, shadow_any = false, shadow_real = false, shadow_smpte = false;
    bool background = false, spacing = false, rotation = false, ruby = false;
};

std::optional<float> percent(const std::optional<float>& scale) {
    if (!scale) return std::nullopt;
    const float w = std::round(*scale * 100.0f);
    if (!std::isfinite(w) || w <= 0 || w == 100.0f) return std::nullopt;
    return w;
}

RunFacts run_facts(const ExportCue& cue) {
    RunFacts f;
    for (const StyledRun& run : cue.runs) {
        if (run.text.empty()) continue;
        const CueStyle& s = run.style;
        f.own_alignment |= s.text_align.has_value();
        f.transparent |= s.color && s.color->a >= 1 && s.color->a <= 254;
        f.strike |= s.strikeout;
        f.font |= s.font_family && !s.font_family->empty();
        f.size |= s.font_size.has_value();
        const auto px = percent(s.scale_x), py = percent(s.scale_y);
        f.scale_for_text |= px || py;
        const auto whole = [](const std::optional<float>& v) { return v ? std::round(*v * 100.0f) : NAN; };
        f.scale_uneven |= (px && !(whole(s.scale_y) == *px)) || (py && !px);
        f.outline_any |= s.outline_width.has_value() || s.outline_color.has_value();
        f.outline_real |= s.outline_color.has_value() || (s.outline_width && *s.outline_width != 0);
        f.shadow_any |= s.shadow_offset.has_value() || s.shadow_color.has_value();
        f.shadow_real |= s.shadow_color.has_value() || (s.shadow_offset && *s.shadow_offset != 0);
        f.shadow_smpte |= s.shadow_offset && *s.shadow_offset > 0 && !(s.outline_width && *s.outline_width == 0);
        f.background |= s.opaque_box || s.background_color.has_value();
        f.spacing |= s.letter_spacing.has_value();
        f.rotation |= s.rotation_x || s.rotation_y || s.rotation_z || s.shear_x || s.shear_y;
        f.ruby |= s.ruby && !s.ruby->annotations.empty();
    }
    return f;
}

bool imsc_grid_inexact(const ExportCue& cue) {
    const FixedPosition p = internal::cue_point_at(cue, MediaTime::zero());
    static constexpr float kDx[3] = {0, 30, 60}, kDy[3] = {0, 10, 20};
    const float dx = kDx[std::min<int>(cue.align_h, 2)], dy = kDy[std::min<int>(cue.region, 2)];
    const float x = p.x * 100.0f, y = p.y * 100.0f;
    const float gx = internal::round_to(std::clamp(x - dx, 0.0f, 40.0f), 2) + dx;
    const float gy = internal::round_to(std::clamp(y - dy, 0.0f, 80.0f), 2) + dy;
    return !(std::abs(gx - x) <= 0.01f) || !(std::abs(gy - y) <= 0.01f);
}

bool smpte_fade_simplified(const ExportCue& cue, const FadeFit& fit, const ExportOptions& o) {
    using i128 = __int128;
    const std::int64_t num = std::max<std::uint32_t>(o.edit_rate_num, 1);
    const std::int64_t ticks = std::int64_t{std::max<std::uint32_t>(o.edit_rate_den, 1)} * 10'000'000, half = ticks / 2;
    const auto frames = [&](MediaTime t) {
        return static_cast<std::int64_t>((i128(num) * std::max<std::int64_t>(t.count(), 0) + half) / ticks);
    };
    const std::int64_t u = frames(fit.fade_in), v = frames(fit.fade_out), length = frames(cue.end - cue.start);
    if (!fit.exact) return true;
    if (u + v <= length) return false;
    const std::int64_t shared = static_cast<std::int64_t>(i128(u) * length / std::max<std::int64_t>(u + v, 1));
    return shared != u || length - shared != v;
}

Pairs cue_losses(const ExportCue& cue, int format, bool overlap_flag, const ExportOptions& options) {
    Pairs p;
    const auto add = [&](LossProperty prop, LossFate fate) { p.insert({prop, fate}); };
    const bool text_only = format == 0 || format == 1, ass = format == 2, ass3d = format == 3 || format == 4;
    const bool imsc = format == 5, smpte = format == 6;
    const RunFacts f = run_facts(cue);
    if (cue.position) {
        if (text_only) add(LossProperty::Position, LossFate::Dropped);
        if (imsc && imsc_grid_inexact(cue)) add(LossProperty::Position, LossFate::Simplified);
    }
    if (internal::position_moves(cue)) {
        if (text_only || smpte) add(LossProperty::Movement, LossFate::Dropped);
        if (imsc) add(LossProperty::Movement, LossFate::Stepped);
        if (ass && !internal::single_linear_move(*std::get<MotionTrack>(*cue.position)))
            add(LossProperty::Movement, LossFate::Simplified);
    }
    if (text_only) {
        if (!(cue.align_h == 1 && cue.region == 2 && !f.own_alignment)) add(LossProperty::Alignment, LossFate::Dropped);
    } else if (f.own_alignment) {
        add(LossProperty::Alignment, LossFate::Simplified);
    }
    if (cue.depth && !cue.depth->empty()) {
        if (text_only) add(LossProperty::Depth, LossFate::Dropped);
        if (ass) add(LossProperty::Depth, LossFate::Private);
        if (ass3d) add(LossProperty::Depth, LossFate::Baked);
    }
    if (internal::scalar_varies(cue.depth)) {
        if (text_only) add(LossProperty::DepthChange, LossFate::Dropped);
        if (ass) add(LossProperty::DepthChange, LossFate::Private);
        if (ass3d) add(LossProperty::DepthChange, overlap_flag ? LossFate::Simplified : LossFate::Baked);
        if (imsc || smpte) add(LossProperty::DepthChange, LossFate::Stepped);
    }
    if (cue.opacity && !cue.opacity->empty()) {
        const MediaTime d = std::max(cue.end - cue.start, MediaTime::zero());
        if (const auto fit = fit_opacity_fade(*cue.opacity, d)) {
            const bool constant = !internal::scalar_varies(cue.opacity);
            if (text_only) add(LossProperty::Fade, LossFate::Dropped);
            if ((ass || ass3d) && !fit->exact && !internal::ass_keyframe_fade_tag(*cue.opacity))
                add(LossProperty::Fade, LossFate::Simplified);
            if (imsc && !constant) add(LossProperty::Fade, LossFate::Stepped);
            if (smpte && !constant && smpte_fade_simplified(cue, *fit, options))
                add(LossProperty::Fade, LossFate::Simplified);
        }
    }
    if (!smpte && f.transparent) add(LossProperty::Transparency, LossFate::Dropped);
    if (f.strike) add(LossProperty::Strike, LossFate::Dropped);
    if (f.font) add(LossProperty::Font, LossFate::Dropped);
    if (text_only && (f.size || f.scale_for_text)) add(LossProperty::Size, LossFate::Dropped);
    if ((ass || ass3d || imsc) && f.size) add(LossProperty::Size, LossFate::Dropped);
    if (imsc && !f.size && f.scale_uneven) add(LossProperty::Size, LossFate::Simplified);
    if ((text_only && f.outline_any) || ((ass || ass3d || imsc) && f.outline_real))
        add(LossProperty::Outline, LossFate::Dropped);
    if ((text_only && f.shadow_any) || ((ass || ass3d || imsc) && f.shadow_real) || (smpte && f.shadow_smpte))
        add(LossProperty::Shadow, LossFate::Dropped);
    if (f.background) add(LossProperty::Background, LossFate::Dropped);
    if (f.spacing) add(LossProperty::Spacing, LossFate::Dropped);
    if (f.rotation) add(LossProperty::Rotation, LossFate::Dropped);
    if (f.ruby) add(LossProperty::Ruby, LossFate::Dropped);
    return p;
}

void cinema_package_rows(std::map<std::pair<LossProperty, LossFate>, std::uint64_t>& rows,
                         const std::vector<const ExportCue*>& cues, const ExportOptions& o) {
    std::uint64_t tall = 0;
    for (const ExportCue* cue : cues) tall += internal::normalize_cue_lines(cue->runs).size() >= 7;
    if (tall) rows[{LossProperty::Rows, LossFate::Rejected}] = tall;

    struct Event {
        std::int64_t frame;
        bool start;
        std::size_t cue;
    };
    std::vector<Event> events;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const auto [in, out] = internal::dcst_frames(cues[i]->start, cues[i]->end, o.edit_rate_num, o.edit_rate_den);
        events.push_back({in, true, i});
        events.push_back({out, false, i});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.frame != b.frame ? a.frame < b.frame : (!a.start && b.start);
    });
    std::set<std::size_t> on_screen, marked;
    for (const Event& e : events) {
        if (!e.start) {
            on_screen.erase(e.cue);
            continue;
        }
        on_screen.insert(e.cue);
        if (on_screen.size() >= 3) marked.insert(on_screen.begin(), on_screen.end());
    }
    if (!marked.empty()) rows[{LossProperty::Crowd, LossFate::Rejected}] = marked.size();
    if (!cues.empty()) {
        const auto first = internal::dcst_frames(cues.front()->start, cues.front()->end, o.edit_rate_num, o.edit_rate_den).first;
        const auto limit = internal::dcst_frames(MediaTime(40'000'000), MediaTime(40'000'000), o.edit_rate_num, o.edit_rate_den).first;
        if (first < limit) rows[{LossProperty::EarlyStart, LossFate::Rejected}] = 1;
    }
}

}  // namespace

std::string_view loss_property_key(LossProperty property) {
    static constexpr std::string_view kKeys[] = {
        "subtitleLoss.property.position",   "subtitleLoss.property.positionMotion", "subtitleLoss.property.alignment",
        "subtitleLoss.property.depth",      "subtitleLoss.property.depthMotion",    "subtitleLoss.property.fade",
        "subtitleLoss.property.transparency", "subtitleLoss.property.strike",       "subtitleLoss.property.font",
        "subtitleLoss.property.size",       "subtitleLoss.property.outline",        "subtitleLoss.property.shadow",
        "subtitleLoss.property.background", "subtitleLoss.property.spacing",        "subtitleLoss.property.rotation",
        "subtitleLoss.property.ruby",       "subtitleLoss.property.rows",           "subtitleLoss.property.crowd",
        "subtitleLoss.property.earlyStart"};
    return kKeys[static_cast<std::size_t>(property)];
}

std::string_view loss_fate_key(LossFate fate) {
    static constexpr std::string_view kKeys[] = {"subtitleLoss.fate.dropped", "subtitleLoss.fate.simplified",
                                                 "subtitleLoss.fate.stepped", "subtitleLoss.fate.private",
                                                 "subtitleLoss.fate.baked",   "subtitleLoss.fate.rejected"};
    return kKeys[static_cast<std::size_t>(fate)];
}

std::array<LossReport, kExportFormatCount> export_loss_reports(const std::vector<ExportCue>& cues,
                                                               const ExportOptions& options) {
    std::array<LossReport, kExportFormatCount> reports;
    const std::vector<const ExportCue*> order = internal::visible_cues_in_order(cues);
    for (int format = 0; format < static_cast<int>(kTextFormatCount); ++format) {
        std::vector<std::uint8_t> flags(order.size(), 0);
        if (format == 3 || format == 4)
            flags = internal::cue_overlap_flags(order, format == 3 ? AssMode::SideBySide : AssMode::TopBottom);
        std::map<std::pair<LossProperty, LossFate>, std::uint64_t> rows;
        for (std::size_t i = 0; i < order.size(); ++i)
            for (const auto& pair : cue_losses(*order[i], format, flags[i] != 0, options)) ++rows[pair];
        if (format == 6) cinema_package_rows(rows, order, options);
        for (const auto& [key, count] : rows) reports[format].push_back({key.first, key.second, count});
    }
    return reports;
}

}  // namespace nuvra::subtitle::exporter
