// Opening media on the render thread: each open starts on its own worker, and the newest finished
// open is installed: its format decided, the presenter's pipeline built or kept for it, its first
// frame put in, its sound, subtitles and transport started.
#include "app/render_loop/playback/media.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "app/controllers/splat_budget.h"
#include "app/render_loop/control/notices.h"
#include "app/render_loop/control/open_worker.h"
#include "app/render_loop/load_file/failure_notice.h"
#include "app/render_loop/load_file/playback_facts.h"
#include "app/render_loop/playback/audio_output.h"
#include "app/render_loop/playback/external_audio.h"
#include "app/render_loop/playback/now_playing.h"
#include "app/render_loop/playback/playback.h"
#include "app/render_loop/presenter/presenter.h"
#include "i18n/i18n.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr const char* kLoadTarget = "nuvra::app::render_loop::load_file";

using load_file::ViewMode;
using load_file::OpenedMedia;
using load_file::SourceKind;
namespace pipeline = video::pipeline;

void show_notice(native::shell::SharedWindowState& state, std::string text, std::string_view id) {
    state.toast_queue.push(ui::toasts::QueuedToast{.text = std::move(text), .id = id, .kind = ui::toasts::ToastKind::Short});
}

TransportFacts transport_facts(const load_file::OpenedVideo& video, const std::optional<audio::player::AudioPlayer>& audio) {
    TransportFacts facts;
    const video::StreamFacts& stream = video.source->facts();
    if (stream.frame_duration > MediaTime::zero()) facts.frame_period = stream.frame_duration;
    else if (video.rate_num > 0) facts.frame_period = MediaTime(kMediaTicksPerSecond * video.rate_den / video.rate_num);
    MediaTime length = stream.duration;
    if (audio && audio->duration()) length = std::max(length, MediaTime(*audio->duration()));
    if (length > MediaTime::zero()) facts.end = length;
    return facts;
}

// ---- The open log line of each kind ----

std::string aspect_text(const load_file::OpenedVideo& video) {
    if (video.sample_aspect_num == video.sample_aspect_den) return {};
    const auto display = load_file::display_size_for_aspect(video.sample_aspect_num, video.sample_aspect_den, video.width, video.height);
    return fmt::format(" anamorphic SAR {}:{} (displays as {}x{})", video.sample_aspect_num, video.sample_aspect_den, display[0],
                       display[1]);
}

void log_open(const OpenedMedia& media) {
    std::visit(
        [](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, load_file::OpenedVideo>) {
                NUVRA_LOG_INFO(kLoadTarget, "decoder opened: {}x{}{} @ {}/{} fps (backend={})", s.width, s.height, aspect_text(s),
                               s.rate_num, s.rate_den, video::backend_name(s.backend));
            } else if constexpr (std::is_same_v<T, load_file::OpenedStill>) {
                NUVRA_LOG_INFO(kLoadTarget, "image opened: {}x{}", s.picture.width, s.picture.height);
            } else if constexpr (std::is_same_v<T, load_file::OpenedAnimated>) {
                NUVRA_LOG_INFO(kLoadTarget, "animated image opened: {}x{}", s.width, s.height);
            } else if constexpr (std::is_same_v<T, load_file::OpenedAudioOnly>) {
                const std::string duration =
                    s.duration ? fmt::format("{:.1f} s", std::chrono::duration<double>(*s.duration).count()) : "unknown duration";
                NUVRA_LOG_INFO(kLoadTarget, "audio opened: {} ({})", s.stream.codec_name, duration);
            } else if constexpr (std::is_same_v<T, load_file::OpenedSplatScene>) {
                NUVRA_LOG_INFO(kLoadTarget, "splat scene opened: {} gaussians from {}", s.gaussians, s.path.string());
            } else if constexpr (std::is_same_v<T, load_file::OpenedCaptureDevice>) {
                NUVRA_LOG_INFO(kLoadTarget, "capture device opened: {}x{} @ {}/{} fps - {}", s.width, s.height, s.rate_num, s.rate_den,
                               s.name);
            } else if constexpr (std::is_same_v<T, load_file::OpenedScreenCapture>) {
                NUVRA_LOG_INFO(kLoadTarget, "screen capture opened: {}x{} - {}", s.width, s.height, s.name);
            } else {
                NUVRA_LOG_INFO(kLoadTarget, "volume opened");
            }
        },
        media.source);
}

// ---- The pipeline ----

pipeline::SourceDescription description_of(const OpenedMedia& media, const video::FrameRef& first) {
    using Kind = pipeline::SourceDescription::Kind;
    pipeline::SourceDescription d;
    const auto [w, h] = load_file::frame_size_of(media.source);
    d.frame = {w, h};
    switch (load_file::kind_of(media.source)) {
        case SourceKind::Video: {
            d.kind = Kind::Video;
            const auto& video = std::get<load_file::OpenedVideo>(media.source);
            d.sample_aspect = {std::max(video.sample_aspect_num, 1u), std::max(video.sample_aspect_den, 1u)};
            if (first) {
                d.colour = first->colour;
                d.high_bit_depth = first->bit_depth > 8;
            }
            break;
        }
        case SourceKind::Still: d.kind = Kind::StillPicture; break;
        case SourceKind::Animated: d.kind = Kind::AnimatedPicture; break;
        case SourceKind::AudioOnly: d.kind = Kind::AudioOnly; break;
        case SourceKind::CaptureDevice: d.kind = Kind::CaptureDevice; break;
        case SourceKind::ScreenCapture: d.kind = Kind::ScreenCapture; break;
        case SourceKind::SplatScene: d.kind = Kind::SplatScene; break;
        case SourceKind::Volume: d.kind = Kind::Volume; break;
    }
    return d;
}

bool has_no_frame(SourceKind kind) {
    return kind == SourceKind::AudioOnly || kind == SourceKind::SplatScene || kind == SourceKind::Volume;
}

// Puts a still's or an animated picture's first frame in; false when it has none.
bool upload_picture_of(pipeline::VideoPipeline& pipe, const OpenedMedia& media) {
    if (const auto* still = std::get_if<load_file::OpenedStill>(&media.source)) {
        const auto& upload = still->picture.upload;
        if (!upload || upload->rgba8.empty()) return false;
        log_unshown(pipe.upload_rgba_picture({.width = upload->width, .height = upload->height, .rgba = upload->rgba8,
                                              .identity = reinterpret_cast<std::uintptr_t>(upload.get())}));
        return true;
    }
    if (const auto* animated = std::get_if<load_file::OpenedAnimated>(&media.source)) {
        if (animated->frames.empty() || !animated->frames.front().rgba) return false;
        const auto& rgba = *animated->frames.front().rgba;
        log_unshown(pipe.upload_rgba_picture({.width = animated->width, .height = animated->height, .rgba = rgba,
                                              .identity = reinterpret_cast<std::uintptr_t>(rgba.data())}));
        return true;
    }
    return false;
}

// The video output's pipeline fitted to the new source: kept when its source size is unchanged,
// else built anew (the output's own step keeps its packing, size and output choices each frame).
// A failure text when the GPU could not build it.
std::optional<std::string> set_up_pipeline(presenter::Presenter& presenter, const native::shell::SharedWindowState& state,
                                           const OpenedMedia& media, const pipeline::SourceDescription& source,
                                           ViewMode mode, const std::string& path) {
    presenter::VideoOutput& video = presenter.video;
    const SourceKind kind = load_file::kind_of(media.source);
    const pipeline::PixelSize output{std::max(presenter.surface.configured.width, 1u),
                                     std::max(presenter.surface.configured.height, 1u)};
    const pipeline::PixelSize size = has_no_frame(kind) ? output : pipeline::PixelSize{std::max(source.frame.width, 1u),
                                                                                      std::max(source.frame.height, 1u)};
    if (video.pipeline && video.source != size) video = {};
    if (!video.pipeline) {
        presenter::GpuSetup& gpu = *presenter.gpu;
        const pipeline::BuildRequest request{.colour = presenter::output_colour_of(gpu.surface_choice),
                                             .source = size,
                                             .output = output,
                                             .colour_size = size,
                                             .output_mode = presenter::active_output_mode(state)};
        auto built = pipeline::VideoPipeline::build(gpu.device, gpu.queue, request);
        if (!built) return fmt::format("pipeline for {}: {}", path, built.error().text());
        video.pipeline.emplace(std::move(*built));
        video.colour = request.colour;
    }
    video.source = size;
    pipeline::VideoPipeline& pipe = *video.pipeline;
    if (auto ready = pipe.prepare_for_source(source, output); !ready)
        return fmt::format("pipeline for {}: {}", path, ready.error().text());
    if (!has_no_frame(kind)) pipe.set_view_mode(mode);
    video.frame_due = true;
    return std::nullopt;
}

void fail_load(MediaState& m, presenter::VideoOutput& video, presenter::FrameFacts& frame,
               native::shell::SharedWindowState& state, std::string_view key, std::string locator) {
    m.current.reset();
    clear_now_playing(state);
    video = {};
    m.failures_in_row = m.failures_in_row == UINT32_MAX ? m.failures_in_row : m.failures_in_row + 1;
    m.last_outcome = LoadOutcome{.installed = false, .key = std::string(key), .text = i18n::tr(key).str()};
    m.failed_open = FailedOpen{.body_key = std::string(key), .locator = std::move(locator)};
    control::report_load_failure(state, {.key = std::string(key)}, std::nullopt);
    frame.redraw_owed = true;
}

// Flushes the previous file's changed choices, then reads the new file's.
void apply_per_file_choices(MediaState& m, native::shell::SharedWindowState& state, settings::PerFileStorage mode,
                            const std::string& path, SourceKind kind, const load_file::LoadFormat& format) {
    auto& stereo = state.stereo;
    load_file::flush_per_file_choices(m.slots, *m.store, mode, {.convergence = stereo.convergence.load(), .view = m.view});
    const auto convergence = load_file::read_convergence_choice(m.slots, *m.store, path, kind, stereo.convergence.load());
    stereo.convergence = convergence.convergence;
    m.view = load_file::read_view_overrides(m.slots, *m.store, path, format.frame_width, format.frame_height, format.choice.mode);
}

// A source with several audio tracks switches to the first one in the preferred language.
void choose_preferred_audio_track(const settings::InterfaceSettings& interface, audio::player::AudioPlayer& player,
                                  MediaTime position) {
    if (player.tracks().size() < 2) return;
    std::vector<load_file::AudioTrackTag> tags;
    for (const auto& track : player.tracks()) tags.push_back({track.language, static_cast<std::uint64_t>(track.key)});
    const std::string code = load_file::preferred_audio_code(interface.preferred_audio_language,
                                                             i18n::language_info(i18n::effective_language()).tag);
    if (const auto id = load_file::pick_preferred_audio_track(tags, player.current_track(), code))
        player.request_track_switch(*id, position);
}

// What the opening tells before its format is decided: the notices of a composed stereo pair and
// of a depth side file, the open's log line, and the video's rate for frame packing.
void announce_open(native::shell::SharedWindowState& state, const OpenedMedia& media) {
    if (media.side.pair_from_two_files) show_notice(state, i18n::tr("toast.stereoPair.loaded").str(), "stereo-pair-loaded");
    if (media.side.depth_side_file)
        show_notice(state, i18n::tr_with_args("toast.depthSidecar.loaded", {{"file", *media.side.depth_side_file}}).str(),
                    "depth-sidecar-loaded");
    const auto* still = std::get_if<load_file::OpenedStill>(&media.source);
    const auto* animated = std::get_if<load_file::OpenedAnimated>(&media.source);
    if ((still && still->picture.is_translucent) || (animated && animated->has_alpha))
        NUVRA_LOG_INFO(kLoadTarget, "picture has transparent parts; showing them on the backdrop");
    log_open(media);
    // Frame packing picks its display rate from the video's (window thread, at fullscreen).
    const auto* video = std::get_if<load_file::OpenedVideo>(&media.source);
    state.output.media_rate_mhz =
        video && video->rate_den > 0 ? static_cast<std::uint32_t>(std::llround(video->rate_num * 1000.0 / video->rate_den)) : 0u;
}

// A scan's re-check of its stereo format, armed when its first frame had nothing to read.
void arm_recheck(MediaState& m, const OpenedMedia& media, const load_file::LoadFormat& format, const std::string& path,
                 const video::FrameRef& first_frame) {
    const auto& video = std::get<load_file::OpenedVideo>(media.source);
    const auto display =
        load_file::display_size_for_aspect(video.sample_aspect_num, video.sample_aspect_den, video.width, video.height);
    m.recheck.arm({.opening = format.decision, .plan = format.plan, .display_width = display[0],
                   .display_height = display[1], .path = path, .projection = format.projection,
                   .first_frame = first_frame});
}

// The first picture into the pipeline: a video's first frame, a still's or an animated picture's
// first frame; false when a picture source has none.
bool put_first_picture(PlayingMedia& playing, pipeline::VideoPipeline& pipe, SourceKind kind, video::FrameRef first_frame) {
    if (kind == SourceKind::Video) {
        playing.first_frame_time = first_frame->timestamp;
        playing.shown_time = playing.first_frame_time;
        NUVRA_LOG_INFO(kLoadTarget, "video: first-frame PTS {} ms", playing.first_frame_time.count() / 10'000);
        log_unshown(pipe.upload_picture(std::move(first_frame)));
        return true;
    }
    return has_no_frame(kind) || upload_picture_of(pipe, playing.media);
}

// An animated picture of several frames plays on the loop's clock.
void start_animation(PlayingMedia& playing) {
    const auto* frames = std::get_if<load_file::OpenedAnimated>(&playing.media.source);
    if (!frames || frames->frames.size() < 2 || frames->duration <= frames->frames.back().start) return;
    std::vector<MediaTime> starts;
    for (const load_file::AnimatedFrame& frame : frames->frames) starts.push_back(frame.start);
    playing.animation.emplace(std::move(starts), frames->duration, Clock::now());
}

// The source's sound: the player the open made, else the fed player of a stream or a disc.
void start_sound(Playback& playback, PlayingMedia& playing, std::optional<Result<audio::player::AudioPlayer>> opened,
                 native::shell::SharedWindowState& state, const control::SettingsInForce& settings) {
    if (opened && *opened) playing.audio.emplace(std::move(**opened));
    else if (opened) report_audio_open(state, "audio player", opened->error());
    if (playing.audio) audio_passthrough_toast(state, playing.audio->passthrough());
    else open_fed_audio(playback, playing, state, settings);
    if (playing.audio) choose_preferred_audio_track(settings.current().interface, *playing.audio, playing.first_frame_time);
}

// A decoded video's transport; the player starts with the open, so a slow install leaves its
// sound ahead of the first picture: it is brought back to the picture.
void start_transport(PlayingMedia& playing) {
    auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source);
    if (!video || !video->source) return;
    video->source->set_control(video::SetExactStep{true});  // seeks land on the picture that holds the target
    playing.transport.emplace(transport_facts(*video, playing.audio), playing.first_frame_time, Clock::now());
    if (!playing.audio || playing.fed) return;  // a fed player starts at the first picture
    const MediaTime ahead = playing.audio->clock_position() - playing.first_frame_time;
    if (ahead <= playing.transport->facts().frame_period) return;
    NUVRA_LOG_INFO(kLoadTarget, "audio: the sound ran {} ms ahead of the first picture; bringing it back",
                   ahead.count() / 10'000);
    playing.audio->seek(playing.first_frame_time);
}

// The new source becomes the shown one: a position asked for with its open is sought, the
// desktop's media controls and the sound tracks beside it follow.
void make_current(Playback& playback, PlayingMedia playing, SourceKind kind, native::shell::SharedWindowState& state) {
    MediaState& m = playback.media;
    const std::uint64_t generation = playing.open_generation;
    m.current.emplace(std::move(playing));
    if (m.open_start && m.open_start->generation == generation) {
        NUVRA_LOG_INFO(kLogTarget, "playlist: the entry opens at {} ms", m.open_start->at.count() / 10'000);
        m.asks.seek_to = m.open_start->at;
    }
    m.open_start.reset();
    set_now_playing(state, m.current->path, generation, kind == SourceKind::ScreenCapture);
    playback.external_audio_tracks.clear();
    if (kind == SourceKind::Video) start_external_audio_probe(playback);
    m.failures_in_row = 0;
    m.failed_open.reset();
}

void install(Playback& playback, presenter::Presenter& presenter, presenter::FrameFacts& frame,
             const control::SettingsInForce& settings, native::shell::SharedWindowState& state,
             controllers::OpenHandOver hand_over) {
    MediaState& m = playback.media;
    OpenedMedia& media = *hand_over.result;
    const SourceKind kind = load_file::kind_of(media.source);
    m.recheck.retire();  // the previous file's re-check ends before anything of the new one applies
    announce_open(state, media);
    load_file::LoadFormat format = load_file::decide_load_format(media, hand_over.path, hand_over.first_frame.get(),
                                                                 choice_inputs(settings.current().display, m, media));
    if (!format.notice_key.empty()) show_notice(state, i18n::tr(format.notice_key).str(), "format-pre-composited-3d");
    // The previous source goes before the new one takes the pipeline (its workers stop here);
    // the choices changed for it are written to it first, never to the new file.
    m.current.reset();
    apply_per_file_choices(m, state, settings.current().depth.per_file_storage, hand_over.path, kind, format);
    if (!has_no_frame(kind) && kind != SourceKind::Still && kind != SourceKind::Animated && !hand_over.first_frame) {
        NUVRA_LOG_WARN(kLoadTarget, "new file yielded no frames");
        return fail_load(m, presenter.video, frame, state, "error.decodeError", hand_over.path);
    }
    const pipeline::SourceDescription source = description_of(media, hand_over.first_frame);
    if (auto failed = set_up_pipeline(presenter, state, media, source, format.choice.mode, hand_over.path)) {
        NUVRA_LOG_ERROR(kLoadTarget, "{}; releasing and reporting", *failed);
        return fail_load(m, presenter.video, frame, state, "error.outOfGpuMemory", hand_over.path);
    }
    if (format.arm_recheck) arm_recheck(m, media, format, hand_over.path, hand_over.first_frame);
    PlayingMedia playing{.path = hand_over.path, .media = std::move(media), .format = format,
                         .open_generation = hand_over.generation};
    if (!put_first_picture(playing, *presenter.video.pipeline, kind, std::move(hand_over.first_frame))) {
        NUVRA_LOG_WARN(kLoadTarget, "new file yielded no frames");
        return fail_load(m, presenter.video, frame, state, "error.decodeError", hand_over.path);
    }
    presenter.video.first_picture_due = true;
    start_animation(playing);
    if (kind == SourceKind::Video) playing.subtitles = start_subtitles_for(hand_over.path);
    start_sound(playback, playing, std::move(hand_over.audio), state, settings);
    start_transport(playing);
    playing.audio_timeline = std::move(hand_over.timeline);
    make_current(playback, std::move(playing), kind, state);
    m.last_outcome = LoadOutcome{.installed = true, .decision = format.decision};
    frame.picture_changed = true;
    frame.redraw_owed = true;
}

// What of the installed media cannot play: a picture that only lets its sound play (told once per
// file), parts of a Matroska edition kept in other files.
struct UnplayableParts {
    std::string path;
    bool sound_alone = false, edition_parts_elsewhere = false;
};
void announce_unplayable_parts(MediaState& m, const UnplayableParts& parts, native::shell::SharedWindowState& state) {
    if (parts.sound_alone && m.undecodable_notice_path != parts.path) {
        m.undecodable_notice_path = parts.path;
        state.toast_queue.push(ui::toasts::QueuedToast{.text = i18n::tr("toast.pictureUndecodable").str(),
                                                       .id = "media-load-error",
                                                       .kind = ui::toasts::ToastKind::Long});
    }
    if (parts.edition_parts_elsewhere)
        show_notice(state, i18n::tr("toast.editionPartsElsewhere").str(), "edition-parts-elsewhere");
}

}  // namespace

void log_unshown(const Result<void>& uploaded) {
    if (!uploaded) NUVRA_LOG_WARN(kLogTarget, "picture not shown: {}", uploaded.error().text());
}

load_file::FormatChoiceInputs choice_inputs(const settings::DisplaySettings& display, const MediaState& m,
                                            const OpenedMedia& media) {
    load_file::FormatChoiceInputs in;
    in.default_mode = display.default_input_format.format;
    in.default_projection = static_cast<std::uint8_t>(display.default_input_format.projection);
    in.two_d_default_flat = display.two_d_default == settings::TwoDDefault::Flat;
    // The 2D-to-3D toggle starts as the setting says: flat sources open converted to 3D.
    in.convert_to_3d = display.two_d_default == settings::TwoDDefault::ConvertTo3d;
    in.views_side_by_side = media.side.views_side_by_side;
    in.use_source_depth = media.side.embedded_depth.has_value();  // a still with its own depth shows it in 3D
    if (const auto* video = std::get_if<load_file::OpenedVideo>(&media.source); video && video->source)
        in.decoder_stereo_kind = video::decoder_stereo_kind(*video->source);
    if (m.current) {
        in.remembered_sbs = m.current->format.choice.remembered_sbs;
        in.remembered_tb = m.current->format.choice.remembered_tb;
    }
    return in;
}

// The job id is the open's generation, so a result of an older job is dropped.
void start_open(Playback& playback, native::shell::SharedWindowState& state, const control::SettingsInForce& settings,
                const std::string& locator, std::shared_ptr<const input::volume::Segmentation> segmentation,
                controllers::OpenFacts facts) {
    playback.media.failed_open.reset();  // the card of an earlier failure goes with the new open
    load_file::OpenContext context;
    context.segmentation = std::move(segmentation);
    if (playback.media.texture_cap) context.texture_cap = *playback.media.texture_cap;
    const settings::AudioSettings& audio = settings.current().audio;
    context.audio_lag_ms = playback.audio_device.lag_in_force(audio);
    context.audio_passthrough = playback.audio_device.passthrough_in_force(audio);
    if (playback.media.splat_limits) context.splat_limits = playback.media.splat_limits();
    context.progress = [&state](std::string label, float fraction) { state.loading_overlay.update_progress(std::move(label), fraction); };
    playback.media.latest_dispatched = control::start_open_worker(
        &state, locator, {}, {}, 0, 0, [context = std::move(context), slot = playback.media.pending, facts](control::OpenJob job) mutable {
            context.cancel = job.cancel;
            slot->post(controllers::run_open_worker(job.locator, job.job_id, context, facts));
        });
}

void abandon_open(Playback& playback, native::shell::SharedWindowState& state) {
    playback.media.latest_dispatched = 0;  // no open has this id: whatever arrives is stale
    state.loading_overlay.clear();
}

void attach_splat_limits(Playback& playback, const gpu::Device& device) {
    playback.media.splat_limits = [device = std::make_shared<gpu::Device>(device.share())] {
        return controllers::splat_open_limits(controllers::gpu_splat_budget(*device));
    };
}

void detach_splat_limits(Playback& playback) { playback.media.splat_limits = {}; }

void reopen_with_segmentation(Playback& playback, native::shell::SharedWindowState& state,
                              const control::SettingsInForce& settings,
                              std::shared_ptr<const input::volume::Segmentation> segmentation) {
    if (playback.media.current) start_open(playback, state, settings, playback.media.current->path, std::move(segmentation));
}

std::optional<controllers::ListedEntries> take_open_results(Playback& playback, presenter::Presenter& presenter,
                                                            presenter::FrameFacts& frame,
                                                            const control::SettingsInForce& settings,
                                                            native::shell::SharedWindowState& state) {
    MediaState& m = playback.media;
    std::optional<controllers::OpenHandOver> hand_over = m.pending->take();
    if (!hand_over) return std::nullopt;
    if (hand_over->generation != m.latest_dispatched) {
        NUVRA_LOG_DEBUG(kLogTarget, "discarding stale pending_file generation {} (latest dispatched {})", hand_over->generation,
                        m.latest_dispatched);
        return std::nullopt;
    }
    if (hand_over->list) {
        state.loading_overlay.clear();
        return std::move(hand_over->list);
    }
    if (!hand_over->result) {
        const load_file::FailureNotice notice = load_file::failure_notice(hand_over->result.error(), hand_over->path);
        control::report_load_failure(state, {.key = notice.key, .text = notice.message}, std::nullopt);
        m.failed_open = FailedOpen{.body_key = notice.key, .message = notice.message, .locator = hand_over->path};
        return std::nullopt;
    }
    state.loading_overlay.clear();
    const UnplayableParts parts{.path = hand_over->path, .sound_alone = hand_over->sound_alone,
                                .edition_parts_elsewhere = hand_over->edition_parts_elsewhere};
    install(playback, presenter, frame, settings, state, std::move(*hand_over));
    if (m.current) announce_unplayable_parts(m, parts, state);
    return std::nullopt;
}

}  // namespace nuvra::app::render_loop::playback
