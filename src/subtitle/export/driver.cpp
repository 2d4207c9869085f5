// What every format shares: the format list, the export form of a cue, the options, the output
// name, the frame-rate checks and the text export job.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cmath>
#include <fstream>

#include <fmt/core.h>

#include "core/utf8.h"
#include "subtitle/export/internal/writers.h"

namespace nuvra::subtitle::exporter {

std::string_view export_menu_key(SubtitleExportFormat format) {
    static constexpr std::string_view kKeys[] = {
        "subtitleBar.exportSubRip",          "subtitleBar.exportWebVtt",         "subtitleBar.exportAss",
        "subtitleBar.exportAssSideBySide",   "subtitleBar.exportAssTopBottom",   "subtitleBar.exportImsc",
        "subtitleBar.exportSmpte",           "subtitleBar.exportPgs",            "subtitleBar.exportBluray3d"};
    return kKeys[static_cast<std::size_t>(format)];
}

std::string_view export_extension(SubtitleExportFormat format) {
    static constexpr std::string_view kExtensions[] = {"srt",  "vtt",       "ass", "sbs.ass", "tab.ass",
                                                       "ttml", "smpte.xml", "sup", "bluray3d"};
    return kExtensions[static_cast<std::size_t>(format)];
}

std::optional<SubtitleExportFormat> text_format_of_request(std::uint32_t request) {
    static constexpr std::pair<std::uint32_t, SubtitleExportFormat> kOrder[] = {
        {kRequestSubRip, SubtitleExportFormat::SubRip},
        {kRequestWebVtt, SubtitleExportFormat::WebVtt},
        {kRequestAss, SubtitleExportFormat::Ass},
        {kRequestAssSideBySide, SubtitleExportFormat::AssSideBySide},
        {kRequestAssTopBottom, SubtitleExportFormat::AssTopBottom},
        {kRequestImsc, SubtitleExportFormat::Imsc},
        {kRequestSmpte, SubtitleExportFormat::Smpte}};
    for (const auto& [bit, format] : kOrder)
        if (request & bit) return format;
    return std::nullopt;
}

std::optional<ExportCue> export_cue_from(const Cue& cue) {
    if (!cue.is_text()) return std::nullopt;
    const CueText& text = cue.text();
    ExportCue out;
    out.position = text.position;
    for (const StyledRun& run : text.runs) out.runs.push_back({run.text, clone_cue_style(run.style)});
    out.start = cue.start;
    out.end = cue.end;
    out.depth = text.depth;
    out.opacity = text.fade;
    out.align_h = static_cast<std::uint8_t>(text.align_h);
    out.region = static_cast<std::uint8_t>(text.align_v);
    return out;
}

namespace {

// The file name without its last extension; a name whose only dot leads it, and "..", whole.
std::string file_stem(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name == ".." || name == ".") return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string clean_language(std::string_view language) {
    std::string out;
    std::size_t i = 0;
    while (i < language.size()) {
        const std::size_t from = i;
        const char32_t c = utf8::next_code_point(language, i);
        const bool bad = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'<' || c == U'>' || c == U':' || c == U'"' ||
                         c == U'/' || c == U'\\' || c == U'|' || c == U'?' || c == U'*';
        if (bad) out += '_';
        else out.append(language.substr(from, i - from));
    }
    return out;
}

}  // namespace

std::filesystem::path subtitle_export_path(const std::filesystem::path& video, const std::optional<std::string>& language,
                                           std::string_view extension) {
    std::string name = file_stem(video);
    if (language) name += "." + clean_language(*language);
    name += ".edited.";
    name += extension;
    return video.parent_path() / name;
}

ExportOptions build_export_options(const std::filesystem::path& video, std::optional<std::string> language,
                                   std::uint32_t rate_millis) {
    ExportOptions o;
    o.title = utf8::sanitize(file_stem(video));
    o.language = std::move(language);
    if (cinema_rate(rate_millis)) o.edit_rate_num = rate_millis / 1000;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    o.issue_time = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count(), 0);
    return o;
}

std::optional<std::uint8_t> bluray_rate_code(std::uint32_t rate_millis) {
    static constexpr std::pair<double, std::uint8_t> kRates[] = {{23.976, 1}, {24, 2}, {25, 3}, {29.97, 4}, {50, 6}, {59.94, 7}};
    const double rate = rate_millis / 1000.0;
    for (const auto& [fps, code] : kRates)
        if (std::abs(rate - fps) < 0.01) return code;
    return std::nullopt;
}

bool cinema_rate(std::uint32_t rate_millis) {
    if (rate_millis % 1000 != 0) return false;
    const std::uint32_t fps = rate_millis / 1000;
    return fps == 24 || fps == 25 || fps == 30 || fps == 48 || fps == 50 || fps == 60;
}

std::string export_subtitles(SubtitleExportFormat format, const std::vector<ExportCue>& cues, const ExportOptions& options) {
    using namespace internal;
    switch (format) {
        case SubtitleExportFormat::SubRip: return write_srt_vtt(cues, false);
        case SubtitleExportFormat::WebVtt: return write_srt_vtt(cues, true);
        case SubtitleExportFormat::Ass: return write_plain_ass(cues);
        case SubtitleExportFormat::AssSideBySide: return write_ass_export(cues, AssMode::SideBySide);
        case SubtitleExportFormat::AssTopBottom: return write_ass_export(cues, AssMode::TopBottom);
        case SubtitleExportFormat::Imsc: return write_imsc_ttml(cues);
        case SubtitleExportFormat::Smpte: return write_smpte(cues, options);
        case SubtitleExportFormat::Pgs:
        case SubtitleExportFormat::Bluray3d: break;
    }
    return {};
}

Result<void> text_subtitle_export_job(SubtitleExportFormat format, const std::vector<ExportCue>& cues,
                                      const ExportOptions& options, const std::filesystem::path& target) {
    const std::string document = export_subtitles(format, cues, options);
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file) return fail(ErrorKind::Io, fmt::format("cannot create {}: {}", target.string(), std::strerror(errno)));
    file.write(document.data(), static_cast<std::streamsize>(document.size()));
    file.close();
    if (!file) return fail(ErrorKind::Io, fmt::format("cannot write {}: {}", target.string(), std::strerror(errno)));
    return {};
}

}  // namespace nuvra::subtitle::exporter
