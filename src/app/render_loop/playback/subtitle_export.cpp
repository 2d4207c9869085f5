#include "app/render_loop/playback/subtitle_export.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/render_loop/playback/playback.h"
#include "app/render_loop/presenter/video_output.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "native/shell/shared_window_state.h"
#include "subtitle/export/export.h"
#include "subtitle/manager/manager.h"
#include "subtitle/pgs/pgs.h"
#include "ui/toasts/toasts.h"

namespace nuvra::app::render_loop::playback {

namespace {

namespace exporter = subtitle::exporter;

constexpr std::string_view kLogTarget = "nuvra::app::render_loop";
constexpr std::string_view kToastId = "subtitle-export";

void toast(native::shell::SharedWindowState& state, std::string_view key, std::uint8_t kind) {
    ui::toasts::push_toast(state.toast_queue, i18n::tr(key).str(), kind, kToastId);
}

std::uint32_t rate_millis_of(const PlayingMedia& playing) {
    const auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source);
    if (!video || video->rate_num == 0 || video->rate_den == 0) return 0;
    return static_cast<std::uint32_t>(std::uint64_t{video->rate_num} * 1000 / video->rate_den);
}

// One eye of the video as it is shown: a half-width or half-height frame packing is stretched
// back to the frame's size, a full one holds two eyes.
std::pair<std::uint32_t, std::uint32_t> display_eye_size(const PlayingMedia& playing) {
    const std::uint32_t w = playing.format.frame_width, h = playing.format.frame_height;
    switch (playing.format.decision.layout.kind) {
        case detection::LayoutKind::SbsFull: return {w / 2, h};
        case detection::LayoutKind::TbFull: return {w, h / 2};
        default: return {w, h};
    }
}

// The whole reading of the selected track, when it is complete and of that track.
std::shared_ptr<const subtitle::whole_track::WholeTrackSnapshot> complete_reading(
    const subtitle::manager::SubtitleManager& manager) {
    const auto selection = manager.selection();
    auto snapshot = manager.whole_track();
    if (!selection || !snapshot || snapshot->state != subtitle::whole_track::ReadState::Complete ||
        snapshot->key != *selection || !snapshot->lines)
        return nullptr;
    return snapshot;
}

bool track_selected(const subtitle::manager::SubtitleManager& manager) {
    const auto selection = manager.selection();
    return selection && selection->kind != subtitle::discovery::SubtitleTrackKey::Kind::None;
}

std::optional<std::string> track_language(const subtitle::manager::SubtitleManager& manager) {
    const auto selection = manager.selection();
    for (const auto& row : manager.tracks_snapshot())
        if (selection && row.key == *selection && !row.language.empty()) return row.language;
    return std::nullopt;
}

template <class Job>
void start_job(SubtitleExportJobs& jobs, Job job) {
    std::promise<Result<void>> promise;
    jobs.running.push_back(promise.get_future());
    std::thread([job = std::move(job), promise = std::move(promise)]() mutable { promise.set_value(job()); }).detach();
}

void start_text_export(SubtitleExportJobs& jobs, exporter::SubtitleExportFormat format, const PlayingMedia& playing,
                       const subtitle::manager::SubtitleManager& manager, std::uint32_t rate_millis,
                       const std::vector<subtitle::Cue>& lines) {
    std::vector<exporter::ExportCue> cues;
    for (const subtitle::Cue& cue : lines)
        if (auto exported = exporter::export_cue_from(cue)) cues.push_back(std::move(*exported));
    const std::filesystem::path video(playing.path);
    auto target = exporter::subtitle_export_path(video, std::nullopt, exporter::export_extension(format));
    auto options = exporter::build_export_options(video, track_language(manager), rate_millis);
    NUVRA_LOG_INFO(kLogTarget, "subtitle export: {} cues to {}", cues.size(), target.string());
    start_job(jobs, [format, cues = std::move(cues), options = std::move(options), target = std::move(target)] {
        return exporter::text_subtitle_export_job(format, cues, options, target);
    });
}

void start_picture_export(SubtitleExportJobs& jobs, const SubtitleExportDecision& decision, const PlayingMedia& playing,
                          const subtitle::manager::SubtitleManager& manager, std::uint32_t rate_millis,
                          const std::vector<subtitle::Cue>& lines) {
    subtitle::pgs::PictureExportJob job;
    const std::filesystem::path video(playing.path);
    // Picture lines of the reading are thumbnails: the pictures are decoded again from the track.
    for (const subtitle::Cue& cue : lines)
        if (cue.is_text()) job.cues.push_back(subtitle::clone_cue(cue));
    const auto selection = manager.selection();
    for (const auto& row : manager.tracks_snapshot())
        if (selection && row.key == *selection && row.picture)
            job.picture_track = std::pair(row.path.value_or(video), row.key.stream_index);
    if (decision.bluray3d) {
        job.bluray3d_folder = exporter::subtitle_export_path(video, std::nullopt, "bluray3d");
        job.sup_path = *job.bluray3d_folder / "subtitles.sup";
    } else {
        job.sup_path = exporter::subtitle_export_path(video, std::nullopt, "sup");
    }
    job.fonts = manager.fonts();
    job.frame_rate = rate_millis / 1000.0;
    job.rate_code = decision.rate_code;
    if (playing.transport && playing.transport->facts().end)
        job.duration = *playing.transport->facts().end - playing.transport->facts().start_offset;
    std::tie(job.canvas_width, job.canvas_height) = display_eye_size(playing);
    NUVRA_LOG_INFO(kLogTarget, "subtitle export: {} cues as pictures to {}", job.cues.size(), job.sup_path.string());
    start_job(jobs, [job = std::move(job)]() mutable { return subtitle::pgs::picture_subtitle_export_job(std::move(job)); });
}

void poll_exports(SubtitleExportJobs& jobs, native::shell::SharedWindowState& state) {
    std::erase_if(jobs.running, [&](std::future<Result<void>>& running) {
        if (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
        const Result<void> outcome = running.get();
        if (outcome) {
            toast(state, "toast.subtitleExport.saved", 0);
        } else {
            NUVRA_LOG_WARN(kLogTarget, "subtitles not exported: {}", outcome.error().text());
            toast(state, "toast.subtitleExport.failed", 1);
        }
        return true;
    });
}

}  // namespace

SubtitleExportDecision decide_subtitle_export(std::uint32_t request, std::uint32_t rate_millis, bool track_selected,
                                              bool track_read) {
    using Kind = SubtitleExportDecision::Kind;
    if (request == 0) return {};
    const std::optional<std::uint8_t> code = exporter::bluray_rate_code(rate_millis);
    if (request & (exporter::kRequestPgs | exporter::kRequestBluray3d)) {
        const bool bluray3d = (request & exporter::kRequestPgs) == 0;
        if (bluray3d && !code) return {.kind = Kind::Refused, .toast_key = "toast.subtitleExport.blurayRate"};
        if (track_selected && !track_read) return {.kind = Kind::Refused, .toast_key = "toast.subtitleExport.notRead"};
        return {.kind = Kind::Picture, .bluray3d = bluray3d, .rate_code = code};
    }
    const auto format = exporter::text_format_of_request(request);
    if (!format) return {};
    if (*format == exporter::SubtitleExportFormat::Smpte && !exporter::cinema_rate(rate_millis))
        return {.kind = Kind::Refused, .toast_key = "toast.subtitleExport.cinemaRate"};
    if (!track_read) return {.kind = Kind::Refused, .toast_key = "toast.subtitleExport.notRead"};
    return {.kind = Kind::Text};
}

void take_subtitle_export(Playback& playback, const presenter::VideoOutput&, native::shell::SharedWindowState& state) {
    SubtitleExportJobs& jobs = playback.subtitle_export;
    poll_exports(jobs, state);
    const std::uint32_t request = state.subtitle_bar.export_request.exchange(0);
    const PlayingMedia* playing = playback.media.current ? &*playback.media.current : nullptr;
    if (request == 0 || !playing || playing->path.empty() || !playing->subtitles) return;  // dropped, not kept
    const subtitle::manager::SubtitleManager& manager = *playing->subtitles;
    const std::uint32_t rate = rate_millis_of(*playing);
    const auto reading = complete_reading(manager);
    const SubtitleExportDecision decision = decide_subtitle_export(request, rate, track_selected(manager), reading != nullptr);
    static const std::vector<subtitle::Cue> kNoLines;
    const std::vector<subtitle::Cue>& lines = reading ? *reading->lines : kNoLines;
    switch (decision.kind) {
        case SubtitleExportDecision::Kind::Nothing: return;
        case SubtitleExportDecision::Kind::Refused:
            NUVRA_LOG_INFO(kLogTarget, "subtitle export refused: {}", decision.toast_key);
            toast(state, decision.toast_key, decision.toast_key == "toast.subtitleExport.notRead" ? 0 : 1);
            return;
        case SubtitleExportDecision::Kind::Text:
            start_text_export(jobs, *exporter::text_format_of_request(request), *playing, manager, rate, lines);
            return;
        case SubtitleExportDecision::Kind::Picture:
            start_picture_export(jobs, decision, *playing, manager, rate, lines);
            return;
    }
}

}  // namespace nuvra::app::render_loop::playback
