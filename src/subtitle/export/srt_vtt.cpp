// SubRip and WebVTT: words, times, bold, italic, underline and the text colour of each run.
#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "core/utf8.h"
#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter::internal {

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

std::string escaped_run_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    while (out.find("\n\n") != std::string::npos) replace_all(out, "\n\n", "\n");
    return out;
}

std::string cue_text(const ExportCue& cue, bool vtt) {
    std::string out;
    for (const StyledRun& run : cue.runs) {
        if (run.text.empty()) continue;
        const CueStyle& s = run.style;
        const bool coloured = colour_written(s.color);
        if (coloured) {
            const Rgba c = *s.color;
            out += vtt ? fmt::format("<c.c{:02X}{:02X}{:02X}>", c.r, c.g, c.b)
                       : fmt::format("<font color=\"#{:02X}{:02X}{:02X}\">", c.r, c.g, c.b);
        }
        const bool bold = s.bold.value_or(false);
        if (bold) out += "<b>";
        if (s.italic) out += "<i>";
        if (s.underline) out += "<u>";
        out += escaped_run_text(run.text);
        if (s.underline) out += "</u>";
        if (s.italic) out += "</i>";
        if (bold) out += "</b>";
        if (coloured) out += vtt ? "</c>" : "</font>";
    }
    return normalize_newlines(out);
}

}  // namespace

std::optional<SrtVttItem> write_srt_vtt_cues(const std::vector<ExportCue>& cues, std::size_t& cursor, bool vtt) {
    while (cursor < cues.size()) {
        const ExportCue& cue = cues[cursor++];
        std::string text = cue_text(cue, vtt);
        if (!utf8::is_blank(text)) return SrtVttItem{&cue, std::move(text)};
    }
    return std::nullopt;
}

std::string srt_vtt_timestamp(MediaTime time, char separator) {
    const std::int64_t t = std::max<std::int64_t>(time.count(), 0);
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", t / 36'000'000'000, (t / 600'000'000) % 60, (t / 10'000'000) % 60,
                       separator, (t / 10'000) % 1000);
}

std::string write_srt_vtt(const std::vector<ExportCue>& cues, bool vtt) {
    std::vector<SrtVttItem> items;
    std::size_t cursor = 0;
    while (auto item = write_srt_vtt_cues(cues, cursor, vtt)) items.push_back(std::move(*item));
    std::stable_sort(items.begin(), items.end(), [](const SrtVttItem& a, const SrtVttItem& b) {
        return a.cue->start != b.cue->start ? a.cue->start < b.cue->start : a.cue->end < b.cue->end;
    });
    const char separator = vtt ? '.' : ',';
    std::string out;
    if (vtt) {
        out += "WEBVTT\n\n";
        std::set<std::uint32_t> colours;  // blue, green, red: the order the rules are listed in
        for (const SrtVttItem& item : items)
            for (const StyledRun& run : item.cue->runs)
                if (!run.text.empty() && colour_written(run.style.color))
                    colours.insert(run.style.color->b << 16 | run.style.color->g << 8 | run.style.color->r);
        if (!colours.empty()) {
            out += "STYLE\n";
            for (std::uint32_t c : colours) {
                const std::string hex = fmt::format("{:02X}{:02X}{:02X}", c & 0xFF, (c >> 8) & 0xFF, c >> 16);
                out += fmt::format("::cue(.c{}) {{ color: #{}; }}\n", hex, hex);
            }
            out += "\n";
        }
    }
    std::size_t number = 0;
    for (const SrtVttItem& item : items) {
        if (!vtt) out += fmt::format("{}\n", ++number);
        out += fmt::format("{} --> {}\n", srt_vtt_timestamp(item.cue->start, separator),
                           srt_vtt_timestamp(item.cue->end, separator));
        out += item.text;
        out += "\n\n";
    }
    return out;
}

}  // namespace nuvra::subtitle::exporter::internal
