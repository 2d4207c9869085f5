// IMSC 1.2 text profile TTML: placement through regions, depth as tts:disparity, opacity, and
// animation as discrete `set` steps inside the regions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/core.h>

#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

namespace {

struct ExportStep {
    std::string origin;
    std::optional<std::string> disparity, opacity;
};

bool animated(const ExportCue& cue) {
    return scalar_varies(cue.opacity) || position_moves(cue) || scalar_varies(cue.depth);
}

ExportStep sample_step(const ExportCue& cue, MediaTime s) {
    ExportStep step;
    if (!cue.position) {
        static constexpr std::string_view kY[3] = {"5", "42.5", "80"};
        step.origin = fmt::format("10% {}%", kY[std::min<int>(cue.region, 2)]);
    } else {
        const FixedPosition p = cue_point_at(cue, s);
        static constexpr float kDx[3] = {0, 30, 60}, kDy[3] = {0, 10, 20};
        const float px = round_to(std::clamp(100.0f * p.x - kDx[std::min<int>(cue.align_h, 2)], 0.0f, 40.0f), 2);
        const float py = round_to(std::clamp(100.0f * p.y - kDy[std::min<int>(cue.region, 2)], 0.0f, 80.0f), 2);
        step.origin = fmt::format("{}% {}%", shortest(px), shortest(py));
    }
    if (cue.depth && !cue.depth->empty()) {
        const float d = cue_opacity_at(*cue.depth, s);
        const float v = std::isfinite(d) ? std::round(-100'000.0f * d) / 1000.0f : 0.0f;
        step.disparity = shortest(v) + "%";
    }
    if (cue.opacity && !cue.opacity->empty()) {
        const float o = cue_opacity_at(*cue.opacity, s);
        step.opacity = std::isfinite(o) ? shortest(round_to(std::max(std::clamp(o, 0.0f, 1.0f), 0.001f), 3)) : "1";
    }
    return step;
}

std::string span_text(std::string_view text) {
    const std::string normal = normalize_newlines(text);
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t lf = normal.find('\n', from);
        out += xml_escape_text(std::string_view(normal).substr(from, lf == std::string::npos ? lf : lf - from));
        if (lf == std::string::npos) break;
        out += "<br/>";
        from = lf + 1;
    }
    return out;
}

// The `set` lines of one property over steps 1 .. m-1, in runs of equal text that differ from step 0.
template <class Get>
void set_lines(std::string& out, const std::vector<ExportStep>& steps, const std::vector<MediaTime>& times,
               std::string_view attribute, Get get) {
    const std::optional<std::string>& first = get(steps.front());
    if (!first) return;
    std::size_t i = 1;
    while (i < steps.size()) {
        std::size_t j = i + 1;
        while (j < steps.size() && get(steps[j]) == get(steps[i])) ++j;
        if (get(steps[i]) != first)
            out += fmt::format("        <set begin=\"{}\" end=\"{}\" {}=\"{}\"/>\n", imsc_time_text(times[i]),
                               imsc_time_text(times[j]), attribute, *get(steps[i]));
        i = j;
    }
}

}  // namespace

std::string imsc_time_text(MediaTime time) {
    const std::int64_t t = std::max<std::int64_t>(time.count(), 0);
    return fmt::format("{:02}:{:02}:{:02}.{:03}", t / 36'000'000'000, (t / 600'000'000) % 60, (t / 10'000'000) % 60,
                       (t / 10'000) % 1000);
}

std::string ttml_span_style_attrs(const StyledRun& run, bool force_color) {
    const CueStyle& s = run.style;
    std::string out;
    if (colour_written(s.color)) out += fmt::format(" tts:color=\"#{:02X}{:02X}{:02X}\"", s.color->r, s.color->g, s.color->b);
    else if (force_color) out += " tts:color=\"#FFFFFF\"";
    if (s.scale_y) {
        const float e = std::round(*s.scale_y * 100.0f);
        if (std::isnormal(e) && e > 0 && e != 100.0f) {
            const std::uint32_t u = e >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(e);
            out += fmt::format(" tts:fontSize=\"{}%\"", u);
        }
    }
    if (s.outline_width && *s.outline_width == 0) out += " tts:textOutline=\"none\"";
    if (s.shadow_offset && *s.shadow_offset == 0) out += " tts:textShadow=\"none\"";
    if (s.bold) out += *s.bold ? " tts:fontWeight=\"bold\"" : " tts:fontWeight=\"normal\"";
    if (s.italic) out += " tts:fontStyle=\"italic\"";
    if (s.underline) out += " tts:textDecoration=\"underline\"";
    return out;
}

std::string write_imsc_ttml(const std::vector<ExportCue>& cues) {
    const std::vector<const ExportCue*> order = visible_cues_in_order(cues);
    std::vector<ImscPlanCue> plan;
    bool any_animated = false;
    for (const ExportCue* cue : order) {
        plan.push_back({cue, animated(*cue)});
        any_animated = any_animated || plan.back().animated;
    }
    std::vector<std::vector<MediaTime>> interior(order.size());
    if (any_animated) interior = plan_imsc_steps(plan);

    std::map<std::string, std::string> regions;
    std::string body;
    static constexpr std::string_view kDisplay[3] = {"before", "center", "after"};
    static constexpr std::string_view kAlign[3] = {"left", "center", "right"};
    for (std::size_t index = 0; index < order.size(); ++index) {
        const ExportCue& cue = *order[index];
        std::vector<MediaTime> times{MediaTime(std::max<std::int64_t>(cue.start.count(), 0) / 10'000 * 10'000)};
        times.insert(times.end(), interior[index].begin(), interior[index].end());
        times.push_back(MediaTime(std::max<std::int64_t>(cue.end.count(), 0) / 10'000 * 10'000));
        const MediaTime d = std::max(cue.end - cue.start, MediaTime::zero());
        std::vector<ExportStep> steps;
        for (std::size_t i = 0; i + 1 < times.size(); ++i) {
            const MediaTime s = (times[i] - cue.start) + (times[i + 1] - times[i]) / 2;
            steps.push_back(sample_step(cue, std::clamp(s, MediaTime::zero(), d)));
        }
        std::string sets;
        set_lines(sets, steps, times, "tts:origin", [](const ExportStep& s) { return std::optional<std::string>(s.origin); });
        set_lines(sets, steps, times, "tts:disparity", [](const ExportStep& s) { return s.disparity; });
        set_lines(sets, steps, times, "tts:opacity", [](const ExportStep& s) { return s.opacity; });

        const ExportStep& first = steps.front();
        const std::string extent = cue.position ? "60% 20%" : "80% 15%";
        const std::string_view display = kDisplay[std::min<int>(cue.region, 2)];
        std::string id = "r" + first.origin + "_" + extent + "_" + std::string(display);
        std::erase(id, '%');
        std::replace(id.begin(), id.end(), ' ', '_');
        if (first.disparity) id += "_d" + first.disparity->substr(0, first.disparity->find('%'));
        if (first.opacity && *first.opacity != "1") id += "_o" + *first.opacity;
        if (!sets.empty()) id += fmt::format("_m{}", index);
        std::replace(id.begin(), id.end(), '.', 'p');
        if (!regions.contains(id)) {
            std::string element = fmt::format("<region xml:id=\"{}\" tts:origin=\"{}\" tts:extent=\"{}\" tts:displayAlign=\"{}\"",
                                              id, first.origin, extent, display);
            if (first.disparity) element += fmt::format(" tts:disparity=\"{}\"", *first.disparity);
            if (first.opacity && *first.opacity != "1") element += fmt::format(" tts:opacity=\"{}\"", *first.opacity);
            element += sets.empty() ? "/>" : ">\n" + sets + "      </region>";
            regions.emplace(id, std::move(element));
        }
        body += fmt::format("      <p begin=\"{}\" end=\"{}\" tts:textAlign=\"{}\" region=\"{}\">", imsc_time_text(cue.start),
                            imsc_time_text(cue.end), kAlign[std::min<int>(cue.align_h, 2)], id);
        const bool force = cue.opacity && !cue.opacity->empty();
        for (const StyledRun& run : cue.runs) {
            if (run.text.empty()) continue;
            body += "<span" + ttml_span_style_attrs(run, force) + ">" + span_text(run.text) + "</span>";
        }
        body += "</p>\n";
    }

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:tts=\"http://www.w3.org/ns/ttml#styling\" "
           "xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\" xml:lang=\"\" ttp:timeBase=\"media\" "
           "ttp:profile=\"http://www.w3.org/ns/ttml/profile/imsc1.2/text\">\n";
    out += "  <head>\n    <layout>\n";
    for (const auto& [id, element] : regions) out += "      " + element + "\n";
    out += "    </layout>\n  </head>\n  <body>\n    <div>\n";
    out += body;
    out += "    </div>\n  </body>\n</tt>\n";
    return out;
}

}  // namespace nuvra::subtitle::exporter::internal
