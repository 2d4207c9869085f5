// Opening and playing media on the render thread: open requests to media dispatch, the install of
// the newest finished open (format, pipeline, first frame), the due frame of each iteration.
#include "app/render_loop/internal/media.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/core.h>

#include "app/render_loop/control/notices.h"
#include "app/render_loop/control/open_worker.h"
#include "app/render_loop/control/playlist_steps.h"
#include "app/render_loop/internal/audio_output.h"
#include "app/render_loop/internal/entry_end.h"
#include "app/render_loop/internal/drops.h"
#include "app/render_loop/internal/external_audio.h"
#include "app/render_loop/internal/loop_state.h"
#include "app/render_loop/internal/now_playing.h"
#include "app/render_loop/load_file/failure_notice.h"
#include "app/render_loop/load_file/playback_facts.h"
#include "core/url/locator.h"
#include "i18n/i18n.h"
#include "logging/logging.h"
#include "native/shell/dialogs.h"
#include "playlist/entry/entry.h"
#include "playlist/expansion.h"

namespace nuvra::app::render_loop::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr const char* kLoadTarget = "nuvra::app::render_loop::load_file";
constexpr std::size_t kMaxCadenceSamples = 1 << 16;  // the cadence line covers at most this many frames

using load_file::ViewMode;
using load_file::OpenedMedia;
using load_file::SourceKind;
namespace pipeline = video::pipeline;

void show_notice(LoopState& loop, std::string text, std::string_view id, ui::toasts::ToastKind kind) {
    loop.state.toast_queue.push(ui::toasts::QueuedToast{.text = std::move(text), .id = id, .kind = kind});
}

pipeline::PixelSize output_size(const LoopState& loop) {
    return {std::max(loop.surface.configured.width, 1u), std::max(loop.surface.configured.height, 1u)};
}

// The entry after the current one by the end mode (a shuffled list may be reshuffled).
control::NextIndex next_entry(LoopState& loop) {
    std::uint64_t no_sorter_state = 0;
    return control::next_playlist_index(
        loop.playlist.entries, loop.playlist.current,
        loop.playlist_sorter ? loop.playlist_sorter->mode() : loop.settings.library.playlist_order,
        loop.settings.library.playlist_end, loop.playlist_sorter ? loop.playlist_sorter->shuffle_state() : no_sorter_state);
}

// ---- The transport's ports on the real source and player ----

class SourcePort final : public playback::VideoPort {
public:
    explicit SourcePort(video::VideoSource& source) : source_(source) {}
    void seek(MediaTime target) override { source_.seek(target); }
    playback::Picture take_until(MediaTime position) override { return source_.take_frame_until(position); }
    playback::Picture pop() override { return source_.pop_frame(); }
    bool has_queued() override { return source_.front_timestamp().has_value(); }
    bool is_drained() override { return source_.is_drained(); }
    bool take_seek_unreachable() override { return source_.take_seek_unreachable(); }

private:
    video::VideoSource& source_;
};

class PlayerPort final : public playback::AudioPort {
public:
    PlayerPort(audio::player::AudioPlayer& player, bool fed) : player_(player), fed_(fed) {}
    // A fed player's seek opens its bridge's seek window, which the demultiplexer closes once
    // the video source has sought too.
    void seek(MediaTime target) override {
        if (fed_) player_.fed_seek(target);
        else player_.seek(target);
    }
    // The feed already dropped the sound before the target and the video does not seek again: a
    // second window would never close. The picture waits for the sound's clock instead.
    void resume_at(MediaTime position) override {
        if (!fed_) player_.seek(position);
    }
    const char* road() const override { return fed_ ? "fed" : "own-demuxer"; }
    void set_held(bool held) override { player_.set_paused(held); }
    void set_speed(std::uint32_t per_mille) override { player_.set_speed(per_mille); }
    bool clock_running() override { return player_.is_anchored() && player_.is_settled(); }
    MediaTime clock() override { return player_.clock_position(); }
    MediaTime played() override { return player_.played_position(); }
    bool passes_through() override {
        return player_.passthrough().kind == audio::player::PassthroughStatus::Kind::Active;
    }

private:
    audio::player::AudioPlayer& player_;
    bool fed_;
};

playback::TransportFacts transport_facts(const load_file::OpenedVideo& video, const std::optional<audio::player::AudioPlayer>& audio) {
    playback::TransportFacts facts;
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
        pipe.upload_rgba_picture({.width = upload->width, .height = upload->height, .rgba = upload->rgba8,
                                  .identity = reinterpret_cast<std::uintptr_t>(upload.get())});
        return true;
    }
    if (const auto* animated = std::get_if<load_file::OpenedAnimated>(&media.source)) {
        if (animated->frames.empty() || !animated->frames.front().rgba) return false;
        const auto& rgba = *animated->frames.front().rgba;
        pipe.upload_rgba_picture({.width = animated->width, .height = animated->height, .rgba = rgba,
                                  .identity = reinterpret_cast<std::uintptr_t>(rgba.data())});
        return true;
    }
    return false;
}

// The video output's pipeline fitted to the new source: kept when its source size is unchanged,
// else built anew (the output's own step keeps its packing, size and output choices each frame).
// A failure text when the GPU could not build it.
std::optional<std::string> set_up_pipeline(LoopState& loop, const OpenedMedia& media, const pipeline::SourceDescription& source,
                                           ViewMode mode, const std::string& path) {
    VideoOutput& video = loop.video;
    const SourceKind kind = load_file::kind_of(media.source);
    const pipeline::PixelSize output = output_size(loop);
    const pipeline::PixelSize size = has_no_frame(kind) ? output : pipeline::PixelSize{std::max(source.frame.width, 1u),
                                                                                      std::max(source.frame.height, 1u)};
    if (video.pipeline && video.source != size) video = {};
    if (!video.pipeline) {
        GpuSetup& gpu = *loop.gpu;
        const pipeline::BuildRequest request{.colour = output_colour_of(gpu.surface_choice),
                                             .source = size,
                                             .output = output,
                                             .colour_size = size,
                                             .output_mode = active_output_mode(loop)};
        auto built = pipeline::VideoPipeline::build(gpu.device, gpu.queue, request);
        if (!built) return fmt::format("pipeline for {}: {}", path, built.error().text());
        video.pipeline.emplace(std::move(*built));
        video.colour = request.colour;
    }
    video.source = size;
    pipeline::VideoPipeline& pipe = *video.pipeline;
    pipe.prepare_for_source(source, output);
    if (!has_no_frame(kind)) pipe.set_view_mode(mode);
    video.frame_due = true;
    return std::nullopt;
}

void fail_load(LoopState& loop, std::string_view key) {
    MediaState& m = loop.media;
    m.current.reset();
    clear_now_playing(loop.state);
    loop.video = {};
    m.failures_in_row = m.failures_in_row == UINT32_MAX ? m.failures_in_row : m.failures_in_row + 1;
    m.last_outcome = LoadOutcome{.installed = false, .key = std::string(key), .text = i18n::tr(key).str()};
    control::report_load_failure(loop.state, {.key = std::string(key)}, std::nullopt);
    loop.composition.redraw_owed = true;
}

load_file::FormatChoiceInputs choice_inputs(const LoopState& loop, const OpenedMedia& media) {
    const settings::DisplaySettings& display = loop.settings.display;
    load_file::FormatChoiceInputs in;
    in.default_mode = display.default_input_format.format;
    in.default_projection = static_cast<std::uint8_t>(display.default_input_format.projection);
    in.two_d_default_flat = display.two_d_default == settings::TwoDDefault::Flat;
    // The 2D-to-3D toggle starts as the setting says: flat sources open converted to 3D.
    in.convert_to_3d = display.two_d_default == settings::TwoDDefault::ConvertTo3d;
    in.views_side_by_side = media.side.views_side_by_side;
    if (const auto* video = std::get_if<load_file::OpenedVideo>(&media.source); video && video->source)
        in.decoder_stereo_kind = video::decoder_stereo_kind(*video->source);
    if (loop.media.current) {
        in.remembered_sbs = loop.media.current->format.choice.remembered_sbs;
        in.remembered_tb = loop.media.current->format.choice.remembered_tb;
    }
    return in;
}

// Flushes the previous file's changed choices, then reads the new file's.
void apply_per_file_choices(LoopState& loop, const std::string& path, SourceKind kind, const load_file::LoadFormat& format) {
    MediaState& m = loop.media;
    const settings::PerFileStorage mode = loop.settings.depth.per_file_storage;
    auto& stereo = loop.state.stereo;
    load_file::flush_per_file_choices(m.slots, *m.store, mode, {.convergence = stereo.convergence.load(), .view = m.view});
    const auto convergence = load_file::read_convergence_choice(m.slots, *m.store, path, kind, stereo.convergence.load());
    stereo.convergence = convergence.convergence;
    m.view = load_file::read_view_overrides(m.slots, *m.store, path, format.frame_width, format.frame_height, format.choice.mode);
}

// A source with several audio tracks switches to the first one in the preferred language.
void choose_preferred_audio_track(const LoopState& loop, audio::player::AudioPlayer& player, MediaTime position) {
    if (player.tracks().size() < 2) return;
    std::vector<load_file::AudioTrackTag> tags;
    for (const auto& track : player.tracks()) tags.push_back({track.language, static_cast<std::uint64_t>(track.key)});
    const std::string code = load_file::preferred_audio_code(loop.settings.interface.preferred_audio_language,
                                                             i18n::language_info(i18n::effective_language()).tag);
    if (const auto id = load_file::pick_preferred_audio_track(tags, player.current_track(), code))
        player.request_track_switch(*id, position);
}

void install(LoopState& loop, controllers::OpenHandOver hand_over) {
    MediaState& m = loop.media;
    OpenedMedia& media = *hand_over.result;
    const SourceKind kind = load_file::kind_of(media.source);
    m.recheck.retire();  // the previous file's re-check ends before anything of the new one applies
    if (media.side.pair_from_two_files)
        show_notice(loop, i18n::tr("toast.stereoPair.loaded").str(), "stereo-pair-loaded", ui::toasts::ToastKind::Short);
    if (media.side.depth_side_file)
        show_notice(loop, i18n::tr_with_args("toast.depthSidecar.loaded", {{"file", *media.side.depth_side_file}}).str(),
                    "depth-sidecar-loaded", ui::toasts::ToastKind::Short);
    const auto* still = std::get_if<load_file::OpenedStill>(&media.source);
    const auto* animated = std::get_if<load_file::OpenedAnimated>(&media.source);
    if ((still && still->picture.is_translucent) || (animated && animated->has_alpha))
        NUVRA_LOG_INFO(kLoadTarget, "picture has transparent parts; showing them on the backdrop");
    log_open(media);
    // Frame packing picks its display rate from the video's (window thread, at fullscreen).
    const auto* video = std::get_if<load_file::OpenedVideo>(&media.source);
    loop.state.output.media_rate_mhz =
        video && video->rate_den > 0 ? static_cast<std::uint32_t>(std::llround(video->rate_num * 1000.0 / video->rate_den)) : 0u;
    load_file::LoadFormat format =
        load_file::decide_load_format(media, hand_over.path, hand_over.first_frame.get(), choice_inputs(loop, media));
    if (!format.notice_key.empty()) show_notice(loop, i18n::tr(format.notice_key).str(), "format-pre-composited-3d",
                                                ui::toasts::ToastKind::Short);
    // The previous source goes before the new one takes the pipeline (its workers stop here);
    // the choices changed for it are written to it first, never to the new file.
    m.current.reset();
    apply_per_file_choices(loop, hand_over.path, kind, format);
    if (!has_no_frame(kind) && kind != SourceKind::Still && kind != SourceKind::Animated && !hand_over.first_frame) {
        NUVRA_LOG_WARN(kLoadTarget, "new file yielded no frames");
        fail_load(loop, "error.decodeError");
        return;
    }
    const pipeline::SourceDescription source = description_of(media, hand_over.first_frame);
    if (auto failed = set_up_pipeline(loop, media, source, format.choice.mode, hand_over.path)) {
        NUVRA_LOG_ERROR(kLoadTarget, "{}; releasing and reporting", *failed);
        fail_load(loop, "error.outOfGpuMemory");
        return;
    }
    if (format.arm_recheck) {
        const auto& video = std::get<load_file::OpenedVideo>(media.source);
        const auto display = load_file::display_size_for_aspect(video.sample_aspect_num, video.sample_aspect_den, video.width,
                                                                video.height);
        m.recheck.arm({.opening = format.decision, .plan = format.plan, .display_width = display[0],
                       .display_height = display[1], .path = hand_over.path, .projection = format.projection,
                       .first_frame = hand_over.first_frame});
    }
    PlayingMedia playing{.path = hand_over.path, .media = std::move(media), .format = format,
                         .open_generation = hand_over.generation};
    if (kind == SourceKind::Video) {
        playing.first_frame_time = hand_over.first_frame->timestamp;
        playing.shown_time = playing.first_frame_time;
        NUVRA_LOG_INFO(kLoadTarget, "video: first-frame PTS {} ms", playing.first_frame_time.count() / 10'000);
        loop.video.pipeline->upload_picture(std::move(hand_over.first_frame));
    } else if (!has_no_frame(kind) && !upload_picture_of(*loop.video.pipeline, playing.media)) {
        NUVRA_LOG_WARN(kLoadTarget, "new file yielded no frames");
        fail_load(loop, "error.decodeError");
        return;
    }
    const auto* frames = std::get_if<load_file::OpenedAnimated>(&playing.media.source);
    if (frames && frames->frames.size() > 1 && frames->duration > frames->frames.back().start) {
        std::vector<MediaTime> starts;
        for (const load_file::AnimatedFrame& frame : frames->frames) starts.push_back(frame.start);
        playing.animation.emplace(std::move(starts), frames->duration, Clock::now());
    }
    if (kind == SourceKind::Video) playing.subtitles = start_subtitles_for(hand_over.path);
    if (hand_over.audio && *hand_over.audio) playing.audio.emplace(std::move(**hand_over.audio));
    else if (hand_over.audio) report_audio_open(loop, "audio player", hand_over.audio->error());
    if (playing.audio) audio_passthrough_toast(loop, playing.audio->passthrough());
    else open_fed_audio(loop, playing);
    if (playing.audio) choose_preferred_audio_track(loop, *playing.audio, playing.first_frame_time);
    if (auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source); video && video->source) {
        video->source->set_control(video::SetExactStep{true});  // seeks land on the picture that holds the target
        playing.transport.emplace(transport_facts(*video, playing.audio), playing.first_frame_time, Clock::now());
        // The player starts with the open, so a slow install leaves its sound ahead of the first
        // picture: it is brought back to the picture.
        if (playing.audio && !playing.fed) {  // a fed player starts at the first picture
            const MediaTime ahead = playing.audio->clock_position() - playing.first_frame_time;
            if (ahead > playing.transport->facts().frame_period) {
                NUVRA_LOG_INFO(kLoadTarget, "audio: the sound ran {} ms ahead of the first picture; bringing it back",
                               ahead.count() / 10'000);
                playing.audio->seek(playing.first_frame_time);
            }
        }
    }
    playing.audio_timeline = std::move(hand_over.timeline);
    m.current.emplace(std::move(playing));
    if (m.open_start && m.open_start->generation == hand_over.generation) {
        NUVRA_LOG_INFO(kLogTarget, "playlist: the entry opens at {} ms", m.open_start->at.count() / 10'000);
        m.asks.seek_to = m.open_start->at;
    }
    m.open_start.reset();
    set_now_playing(loop.state, m.current->path, hand_over.generation, kind == SourceKind::ScreenCapture);
    loop.external_audio_tracks.clear();
    if (kind == SourceKind::Video) start_external_audio_probe(loop);
    m.failures_in_row = 0;
    m.last_outcome = LoadOutcome{.installed = true, .decision = format.decision};
    loop.frame.picture_changed = true;
    loop.composition.redraw_owed = true;
}

// Starts the open of one locator; the job id is the open's generation, so a result of an older
// job is dropped.
void start_open(LoopState& loop, const std::string& locator,
                std::shared_ptr<const input::volume::Segmentation> segmentation = nullptr) {
    load_file::OpenContext context;
    context.segmentation = std::move(segmentation);
    if (loop.gpu) context.texture_cap = std::max(loop.gpu->device.limits().max_texture_dimension_2d, 1u);
    const settings::AudioSettings& audio = audio_settings(loop);
    context.audio_lag_ms = loop.audio_device.lag_in_force(audio);
    context.audio_passthrough = loop.audio_device.passthrough_in_force(audio);
    loop.media.latest_dispatched = control::start_open_worker(
        &loop.state, locator, {}, {}, 0, 0, [context = std::move(context), slot = loop.media.pending](control::OpenJob job) {
            slot->post(controllers::dispatch_opened_media(job.locator, job.job_id, context));
        });
}

bool names_folder(const native::shell::OpenRequest& request) {
    return std::ranges::any_of(request.entries, [](const native::shell::OpenEntry& entry) {
        std::error_code error;
        return std::filesystem::is_directory(std::filesystem::path(entry.text), error);
    });
}

}  // namespace

std::vector<std::string> handed_in_locators(const native::shell::OpenRequest& request) {
    std::vector<std::string> locators;
    if (!names_folder(request)) {
        for (const auto& entry : request.entries) locators.push_back(entry.text);
        return locators;
    }
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : request.entries) paths.emplace_back(entry.text);
    for (const auto& path : playlist::expand_playlist(paths, request.include_subfolders, {})) locators.push_back(path.string());
    NUVRA_LOG_INFO(kLogTarget, "folder expanded into {} playlist entries", locators.size());
    return locators;
}

// The request's entries become the playlist: folders expanded into their media files and the
// whole sorted in the order of the settings, after which the first entry opens; a request
// without a folder keeps the order it was handed in and opens its first entry at once.
void replace_playlist(LoopState& loop, const native::shell::OpenRequest& request) {
    loop.open_first_entry_after_sort = false;
    const bool has_folder = names_folder(request);
    std::vector<std::string> locators = handed_in_locators(request);
    if (locators.empty()) {  // an empty folder: its own open reports what is wrong with it
        start_open(loop, request.entries.front().text);
        return;
    }
    playlist::Playlist& list = loop.playlist;
    list.entries.clear();
    for (std::string& locator : locators) list.entries.push_back(playlist::make_entry(std::move(locator)));
    list.current = 0;
    ++list.revision;
    loop.media.failures_in_row = 0;
    loop.state.playback.paused = false;  // a new list plays
    const settings::PlaylistOrder setting = loop.settings.library.playlist_order;
    const bool shuffled = request.placement == native::shell::OpenPlacement::OpenShuffled;
    if (loop.playlist_sorter)
        loop.playlist_sorter->new_playlist(list, setting, has_folder ? std::nullopt : std::optional(setting), shuffled);
    if (has_folder && loop.playlist_sorter && loop.playlist_sorter->is_busy()) loop.open_first_entry_after_sort = true;
    else open_current_entry(loop);
}

void dispatch_open_requests(LoopState& loop) {
    for (const native::shell::OpenRequest& request : loop.state.inbox.take_all()) {
        std::string entries;
        for (const auto& entry : request.entries) entries += (entries.empty() ? "" : ", ") + entry.text;
        NUVRA_LOG_INFO_F(kLogTarget,
                         ({{"entries", entries}, {"placement", static_cast<int>(request.placement)}, {"link", request.is_link}}),
                         "open request taken");
        if (request.entries.empty()) continue;
        if (request.is_link || request.placement == native::shell::OpenPlacement::InsertAtSlot) {
            start_open(loop, request.entries.front().text);
            continue;
        }
        take_handed_in_batch(loop, request);
    }
}

void take_open_dialog_request(LoopState& loop) {
    native::shell::SharedWindowState& state = loop.state;
    if (loop.settings.browser.file_dialog != settings::FileDialogKind::System) return;  // for the built-in browser
    using native::shell::OpenDialogKind;
    if (!state.ui.open_dialog_request.take_if([](OpenDialogKind kind) { return kind == OpenDialogKind::Folder; })) return;
    native::shell::SharedWindowState* inbox_state = loop.state_owner.get();  // kept alive by the dialog's thread
    native::shell::spawn_folder_request(loop.state_owner, 0, [inbox_state](const std::filesystem::path& folder, bool subfolders,
                                                                          std::uint8_t) {
        NUVRA_LOG_INFO_F(kLogTarget, ({{"folder", folder.string()}, {"subfolders", subfolders}}), "folder picked");
        inbox_state->inbox.push({.entries = {{.text = folder.string()}}, .include_subfolders = subfolders});
    });
}

void open_locator(LoopState& loop, const std::string& locator) { start_open(loop, locator); }

void reopen_with_segmentation(LoopState& loop, std::shared_ptr<const input::volume::Segmentation> segmentation) {
    if (loop.media.current) start_open(loop, loop.media.current->path, std::move(segmentation));
}

void open_current_entry(LoopState& loop, std::optional<MediaTime> at) {
    loop.open_first_entry_after_sort = false;
    const playlist::Playlist& list = loop.playlist;
    if (list.current >= list.entries.size()) return;
    // A stretch of its file opens at the stretch's start.
    if (const auto range = load_file::track_range(list.entries, list.current); !at && range && range->start > MediaTime::zero())
        at = range->start;
    NUVRA_LOG_INFO(kLogTarget, "opening playlist entry {} of {}", list.current + 1, list.entries.size());
    start_open(loop, list.entries[list.current].locator);
    loop.media.open_start.reset();
    if (at) loop.media.open_start = MediaState::OpenStart{.generation = loop.media.latest_dispatched, .at = *at};
}

void step_playlist_entry(LoopState& loop, std::int8_t step) {
    playlist::Playlist& list = loop.playlist;
    if (step == 0 || list.entries.empty()) return;
    if (list.entries.size() == 1 && browse_folder_for_step(loop, step)) return;
    if (step < 0) {
        if (list.current == 0) return;
        --list.current;
    } else {
        const control::NextIndex next = next_entry(loop);
        if (!next.proceed) return;
        list.current = next.index;
    }
    open_current_entry(loop);
}

void take_open_results(LoopState& loop) {
    MediaState& m = loop.media;
    std::optional<controllers::OpenHandOver> hand_over = m.pending->take();
    if (!hand_over) return;
    if (hand_over->generation != m.latest_dispatched) {
        NUVRA_LOG_DEBUG(kLogTarget, "discarding stale pending_file generation {} (latest dispatched {})", hand_over->generation,
                        m.latest_dispatched);
        return;
    }
    if (!hand_over->result) {
        const load_file::FailureNotice notice = load_file::failure_notice(hand_over->result.error(), hand_over->path);
        control::report_load_failure(loop.state, {.key = notice.key, .text = notice.message}, std::nullopt);
        return;
    }
    loop.state.loading_overlay.clear();
    install(loop, std::move(*hand_over));
}

namespace {

constexpr const char* kSyncTarget = "nuvra::app::render_loop::sync";

double ms_of(MediaTime t) { return static_cast<double>(t.count()) / 10'000.0; }

void log_cadence(PlayingMedia& playing) {
    if (auto summary = load_file::summarize_cadence(std::exchange(playing.frame_times_ms, {})))
        NUVRA_LOG_INFO(kLogTarget, "frame cadence over {} frames: median {:.1f} ms, p95 {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms",
                       summary->count, summary->p50, summary->p95, summary->p99, summary->max);
}

// The entry played to its end: the next entry by the end mode opens, else the source closes and
// the start screen comes back with the list kept.
void follow_end_of_entry(LoopState& loop) {
    const bool picture = !loop.media.current->transport && !loop.media.current->audio;
    NUVRA_LOG_INFO(kLogTarget, "{}: end of stream", loop.media.current->transport ? "video" : picture ? "picture" : "audio");
    log_cadence(*loop.media.current);
    loop.media.current->end_followed = true;
    playlist::Playlist& list = loop.playlist;
    if (!list.entries.empty()) {
        if (const control::NextIndex next = next_entry(loop); next.proceed) {
            list.current = next.index;
            open_current_entry(loop);
            return;
        }
        NUVRA_LOG_INFO(kLogTarget, "playlist: past its last entry - returning to StartScreen, which keeps the list");
        remember_for_start_screen(loop, true);
    } else {
        NUVRA_LOG_INFO(kLogTarget, "EOS without playlist context - returning to StartScreen");
    }
    return_to_start_screen(loop);
}

// A sound file: pause and seeks go to its player, which owns the clock; it ends when its sound
// has played to the end.
void play_sound_only(LoopState& loop, PlayingMedia& playing, const control::PlaybackValues& values, const PlaybackAsks& asks) {
    audio::player::AudioPlayer& player = *playing.audio;
    player.set_paused(values.paused);
    player.set_speed(values.speed_permille);
    const std::optional<MediaTime> end = player.duration() ? std::optional(MediaTime(*player.duration())) : std::nullopt;
    if (asks.seek_delta != MediaTime::zero() || asks.seek_to) {
        MediaTime target = std::max(asks.seek_to.value_or(player.clock_position() + asks.seek_delta), MediaTime::zero());
        if (end) target = std::min(target, *end);
        NUVRA_LOG_INFO(kLogTarget, "seek dispatch: target {} ms ({}, {}, audio: own-demuxer)", target.count() / 10'000,
                       asks.seek_to ? "absolute" : "delta", values.paused ? "paused" : "playing");
        player.seek(target);
        return;
    }
    if (!values.paused && !playing.end_followed && player.is_settled() && player.status().is_ended && (!end || player.played_position() >= *end))
        follow_end_of_entry(loop);
}

// An animated picture: its frame due on the loop's clock, seeks and frame steps on the same clock.
void play_animation(LoopState& loop, PlayingMedia& playing, const control::PlaybackValues& values, const PlaybackAsks& asks) {
    const auto& animated = std::get<load_file::OpenedAnimated>(playing.media.source);
    const playback::AnimatedFrame step = playing.animation->on_frame(
        Clock::now(), {.speed_permille = values.speed_permille, .paused = values.paused, .seek_delta = asks.seek_delta, .seek_to = asks.seek_to, .frame_steps = asks.frame_steps});
    if (step.pause) loop.state.playback.paused = true;
    if (!step.show || *step.show >= animated.frames.size() || !animated.frames[*step.show].rgba) return;
    const auto& rgba = *animated.frames[*step.show].rgba;
    loop.video.pipeline->upload_rgba_picture({.width = animated.width, .height = animated.height, .rgba = rgba,
                                              .identity = reinterpret_cast<std::uintptr_t>(rgba.data())});
    loop.video.frame_due = true;
    loop.frame.picture_changed = true;
}

}  // namespace

MediaTime playback_position(const PlayingMedia& playing) {
    if (playing.transport) return playing.transport->position();
    if (playing.animation) return playing.animation->position(Clock::now());
    if (playing.audio) return playing.audio->clock_position();
    return playing.first_frame_time;
}

void advance_playback(LoopState& loop) {
    MediaState& m = loop.media;
    const PlaybackAsks asks = std::exchange(m.asks, {});
    if (!m.current) return;
    loop.frame.start_screen_up = false;
    VideoOutput& output = loop.video;
    PlayingMedia& playing = *m.current;
    const control::PlaybackValues values =
        loop.control ? loop.control->playback() : control::read_playback_values(loop.state.playback);
    if (playing.audio) {
        playing.audio->set_volume(values.volume);
        playing.audio->set_muted(values.muted);
    }
    if (stretch_ended(loop, playing)) {
        follow_end_of_entry(loop);
        return;
    }
    if (std::holds_alternative<load_file::OpenedAudioOnly>(playing.media.source) && playing.audio) {
        play_sound_only(loop, playing, values, asks);
        return;
    }
    if (!output.pipeline) return;
    if (slideshow_due(loop, playing)) {
        follow_end_of_entry(loop);
        return;
    }
    if (playing.animation) {
        play_animation(loop, playing, values, asks);
        return;
    }
    auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source);
    if (!video || !video->source || !playing.transport) return;
    SourcePort source(*video->source);
    std::optional<PlayerPort> player;
    if (playing.audio) player.emplace(*playing.audio, playing.fed.has_value());
    const playback::TransportFrame step = playing.transport->on_frame(
        Clock::now(),
        {.speed_permille = values.speed_permille, .paused = values.paused, .seek_delta = asks.seek_delta,
         .seek_to = asks.seek_to, .frame_steps = asks.frame_steps},
        source, player ? &*player : nullptr);
    if (step.pause) loop.state.playback.paused = true;
    if (step.seeked) m.recheck.on_seek();  // a seek ends a running stereo re-check; the opening verdict stays
    if (step.seeked && playing.subtitles) playing.subtitles->seek(playing.transport->seek_target());
    if (step.unreachable)
        show_notice(loop, i18n::tr("toast.seekUnreachable").str(), "seek-unreachable", ui::toasts::ToastKind::Short);
    if (step.sync)
        NUVRA_LOG_DEBUG(kSyncTarget, "sync: picture {:.1f} ms, clock {:.1f} ms ({}){}", ms_of(step.sync->picture),
                        ms_of(step.sync->clock), step.sync->by_audio ? "audio" : "wall",
                        step.sync->decoder_ahead ? "" : " decoder behind");
    video::FrameRef frame = step.picture;
    watch_playback(playing, *video->source, frame != nullptr, values.paused);
    if (m.recheck.is_armed()) {
        const MediaTime at = playing.transport->position();
        if (auto decided = m.recheck.step(frame.get(), frame ? frame->timestamp : at, false)) {
            playing.format.decision = *decided;
            playing.format.choice = load_file::apply_stereo_format_choice(*decided, playing.format.projection,
                                                                          choice_inputs(loop, playing.media));
            output.pipeline->set_view_mode(playing.format.choice.mode);
            output.frame_due = true;
        }
    }
    if (frame) {
        playing.shown_time = frame->timestamp;
        playing.shown_frame = frame;
        output.pipeline->upload_picture(std::move(frame));
        output.frame_due = true;
        loop.frame.picture_changed = true;
    }
    loop.frame.video_playing = step.playing;
    if (step.playing && playing.frame_times_ms.size() < kMaxCadenceSamples)
        playing.frame_times_ms.push_back(loop.pacer.last_frame_ms());
    if (step.ended && !dvd_navigation_owns(loop)) follow_end_of_entry(loop);  // a disc's stretch ends into its navigation
}

void drop_media(LoopState& loop) {
    loop.media.recheck.retire();
    loop.media.current.reset();
    clear_now_playing(loop.state);
}

void return_to_start_screen(LoopState& loop) {
    drop_media(loop);
    loop.video = {};
    loop.composition.redraw_owed = true;
}

}  // namespace nuvra::app::render_loop::internal
