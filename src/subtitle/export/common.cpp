// Numbers, text and cue facts the writers share.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/utf8.h"
#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

std::string shortest(float v) {
    if (!std::isfinite(v) || v == 0.0f) return "0";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buffer, end);
}

float round_to(float v, int digits) {
    const float scale = digits == 2 ? 100.0f : digits == 3 ? 1000.0f : std::pow(10.0f, static_cast<float>(digits));
    return std::round(v * scale) / scale;
}

bool has_visible_text(const std::vector<StyledRun>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const StyledRun& r) { return !utf8::is_blank(r.text); });
}

std::vector<const ExportCue*> visible_cues_in_order(const std::vector<ExportCue>& cues) {
    std::vector<const ExportCue*> out;
    for (const ExportCue& cue : cues)
        if (has_visible_text(cue.runs)) out.push_back(&cue);
    std::stable_sort(out.begin(), out.end(), [](const ExportCue* a, const ExportCue* b) {
        return a->start != b->start ? a->start < b->start : a->end < b->end;
    });
    return out;
}

std::string xml_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t from = i;
        const char32_t c = utf8::next_code_point(text, i);
        switch (c) {
            case U'&': out += "&amp;"; continue;
            case U'<': out += "&lt;"; continue;
            case U'>': out += "&gt;"; continue;
            case U'\t': case U'\n': case U'\r': out += static_cast<char>(c); continue;
            default: break;
        }
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) continue;
        if (c == 0xFFFD && text.substr(from, i - from) != "\xEF\xBF\xBD") {
            utf8::append(out, c);  // a broken sequence is written as the replacement character
            continue;
        }
        out.append(text.substr(from, i - from));
    }
    return out;
}

std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool colour_written(const std::optional<Rgba>& colour) {
    return colour && colour->a != 0 && !(colour->r == 255 && colour->g == 255 && colour->b == 255);
}

std::vector<CueLine> normalize_cue_lines(const std::vector<StyledRun>& runs) {
    std::vector<CueLine> lines(1);
    for (const StyledRun& run : runs) {
        if (run.text.empty()) continue;
        const std::string text = normalize_newlines(run.text);
        std::size_t from = 0;
        while (true) {
            const std::size_t lf = text.find('\n', from);
            const std::string_view piece = std::string_view(text).substr(from, lf == std::string::npos ? lf : lf - from);
            if (!piece.empty()) lines.back().push_back({std::string(piece), &run.style});
            if (lf == std::string::npos) break;
            lines.emplace_back();
            from = lf + 1;
        }
    }
    std::erase_if(lines, [](const CueLine& l) { return l.empty(); });
    return lines;
}

FixedPosition default_anchor(std::uint8_t align_h, std::uint8_t region) {
    static constexpr float kX[3] = {0.03125f, 0.5f, 0.96875f};
    static constexpr float kY[3] = {0.046296295f, 0.5f, 0.9537037f};
    return {kX[std::min<std::uint8_t>(align_h, 2)], kY[std::min<std::uint8_t>(region, 2)]};
}

FixedPosition cue_point_at(const ExportCue& cue, MediaTime t) {
    if (!cue.position) return default_anchor(cue.align_h, cue.region);
    if (const auto* fixed = std::get_if<FixedPosition>(&*cue.position)) return *fixed;
    const MotionTrack& track = std::get<MotionTrack>(*cue.position);
    if (!track || track->empty()) return default_anchor(cue.align_h, cue.region);
    return cue_motion_at(*track, t);
}

bool position_moves(const ExportCue& cue) {
    if (!cue.position) return false;
    const auto* track = std::get_if<MotionTrack>(&*cue.position);
    if (!track || !*track || (*track)->empty()) return false;
    const MotionKeyframe& first = (*track)->front();
    return std::any_of((*track)->begin(), (*track)->end(),
                       [&](const MotionKeyframe& k) { return !(k.x == first.x) || !(k.y == first.y); });
}

bool scalar_varies(const ScalarTrack& track) {
    if (!track || track->empty()) return false;
    const float first = track->front().value;
    return std::any_of(track->begin(), track->end(), [&](const ScalarKeyframe& k) { return !(k.value == first); });
}

}  // namespace nuvra::subtitle::exporter::internal
