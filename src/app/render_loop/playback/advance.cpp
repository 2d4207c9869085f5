// Playing the shown source on the render thread: the due frame of each iteration with speed,
// steps and seeks applied, timed by the sound's clock when it has sound; a sound file through its
// player; an animated picture on the loop's clock. Also what the player commands read and ask.
#include <algorithm>

#include "app/render_loop/load_file/playback_facts.h"
#include "app/render_loop/playback/entry_end.h"
#include "app/render_loop/playback/now_playing.h"
#include "app/render_loop/playback/playback.h"
#include "i18n/i18n.h"
#include "logging/logging.h"

namespace nuvra::app::render_loop::playback {
namespace {

constexpr const char* kLogTarget = "nuvra::app::render_loop";
constexpr const char* kSyncTarget = "nuvra::app::render_loop::sync";
constexpr std::size_t kMaxCadenceSamples = 1 << 16;  // the cadence line covers at most this many frames

namespace pipeline = video::pipeline;

// ---- The transport's ports on the real source and player ----

class SourcePort final : public VideoPort {
public:
    explicit SourcePort(video::VideoSource& source) : source_(source) {}
    void seek(MediaTime target) override { source_.seek(target); }
    void follow_clock(std::optional<ClockReading> reading) override {
        if (!reading) return source_.follow_render_clock(std::nullopt);
        source_.follow_render_clock(
            video::RenderClock{.position = reading->position, .at = reading->at, .speed_permille = reading->speed_permille});
    }
    Picture take_until(MediaTime position) override { return source_.take_frame_until(position); }
    Picture pop() override { return source_.pop_frame(); }
    bool has_queued() override { return source_.front_timestamp().has_value(); }
    bool is_drained() override { return source_.is_drained(); }
    bool take_seek_unreachable() override { return source_.take_seek_unreachable(); }

private:
    video::VideoSource& source_;
};

class PlayerPort final : public AudioPort {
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

double ms_of(MediaTime t) { return static_cast<double>(t.count()) / 10'000.0; }

void log_cadence(PlayingMedia& playing) {
    if (const auto* video = std::get_if<load_file::OpenedVideo>(&playing.media.source); video && video->source)
        NUVRA_LOG_INFO(kLogTarget, "video: {} pictures shown, {} dropped late", playing.pictures_shown,
                       video->source->block().frames_dropped());
    if (auto summary = load_file::summarize_cadence(std::exchange(playing.frame_times_ms, {})))
        NUVRA_LOG_INFO(kLogTarget, "frame cadence over {} frames: median {:.1f} ms, p95 {:.1f} ms, p99 {:.1f} ms, max {:.1f} ms",
                       summary->count, summary->p50, summary->p95, summary->p99, summary->max);
}

// A sound file: pause and seeks go to its player, which owns the clock; true when its sound has
// played to the end.
bool play_sound_only(PlayingMedia& playing, const control::PlaybackValues& values, const PlaybackAsks& asks) {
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
        return false;
    }
    return !values.paused && !playing.end_followed && player.is_settled() && player.status().is_ended &&
           (!end || player.played_position() >= *end);
}

// An animated picture: its frame due on the loop's clock, seeks and frame steps on the same clock.
void play_animation(PlayingMedia& playing, presenter::VideoOutput& output, presenter::FrameFacts& frame,
                    native::shell::SharedWindowState& state, const control::PlaybackValues& values, const PlaybackAsks& asks) {
    const auto& animated = std::get<load_file::OpenedAnimated>(playing.media.source);
    const AnimatedFrame step = playing.animation->on_frame(
        Clock::now(), {.speed_permille = values.speed_permille, .paused = values.paused, .seek_delta = asks.seek_delta, .seek_to = asks.seek_to, .frame_steps = asks.frame_steps});
    if (step.pause) state.playback.paused = true;
    if (!step.show || *step.show >= animated.frames.size() || !animated.frames[*step.show].rgba) return;
    const auto& rgba = *animated.frames[*step.show].rgba;
    log_unshown(output.pipeline->upload_rgba_picture({.width = animated.width, .height = animated.height, .rgba = rgba,
                                                      .identity = reinterpret_cast<std::uintptr_t>(rgba.data())}));
    output.frame_due = true;
    frame.picture_changed = true;
}

// What the transport's step tells besides the picture: a pause at the end, a seek that ends the
// stereo re-check and moves the subtitles, a target that could not be reached, the sync line.
void follow_transport_step(MediaState& m, PlayingMedia& playing, const TransportFrame& step,
                           native::shell::SharedWindowState& state) {
    if (step.pause) state.playback.paused = true;
    if (step.seeked) m.recheck.on_seek();  // a seek ends a running stereo re-check; the opening verdict stays
    if (step.seeked && playing.subtitles) playing.subtitles->seek(playing.transport->seek_target());
    if (step.unreachable)
        state.toast_queue.push(ui::toasts::QueuedToast{
            .text = i18n::tr("toast.seekUnreachable").str(), .id = "seek-unreachable", .kind = ui::toasts::ToastKind::Short});
    if (step.sync)
        NUVRA_LOG_DEBUG(kSyncTarget, "sync: picture {:.1f} ms, clock {:.1f} ms ({}){}", ms_of(step.sync->picture),
                        ms_of(step.sync->clock), step.sync->by_audio ? "audio" : "wall",
                        step.sync->decoder_ahead ? "" : " decoder behind");
}

// A running stereo re-check reads the new picture; a decision changes the view mode.
void step_recheck(MediaState& m, PlayingMedia& playing, presenter::VideoOutput& output, const video::FrameRef& frame,
                  const control::SettingsInForce& settings) {
    if (!m.recheck.is_armed()) return;
    const MediaTime at = playing.transport->position();
    const auto decided = m.recheck.step(frame.get(), frame ? frame->timestamp : at, false);
    if (!decided) return;
    playing.format.decision = *decided;
    playing.format.choice = load_file::apply_stereo_format_choice(*decided, playing.format.projection,
                                                                  choice_inputs(settings.current().display, m, playing.media));
    output.pipeline->set_view_mode(playing.format.choice.mode);
    output.frame_due = true;
}

// A decoded video: the transport takes the due picture from the source, paced by the sound's
// clock; true when it played to its end outside a disc's navigation.
bool play_video(MediaState& m, PlayingMedia& playing, load_file::OpenedVideo& opened, presenter::VideoOutput& output,
                presenter::FrameFacts& frame, const presenter::FrameClock& clock, const control::SettingsInForce& settings,
                native::shell::SharedWindowState& state, const control::PlaybackValues& values, const PlaybackAsks& asks) {
    SourcePort source(*opened.source);
    std::optional<PlayerPort> player;
    if (playing.audio) player.emplace(*playing.audio, playing.fed.has_value());
    const TransportFrame step = playing.transport->on_frame(
        Clock::now(),
        {.speed_permille = values.speed_permille, .paused = values.paused, .seek_delta = asks.seek_delta,
         .seek_to = asks.seek_to, .frame_steps = asks.frame_steps},
        source, player ? &*player : nullptr);
    follow_transport_step(m, playing, step, state);
    state.render.video_frames_dropped = opened.source->block().frames_dropped();
    state.render.has_video_frames = true;
    video::FrameRef picture = step.picture;
    watch_playback(playing, *opened.source, picture != nullptr, values.paused);
    step_recheck(m, playing, output, picture, settings);
    if (picture) {
        playing.shown_time = picture->timestamp;
        playing.shown_frame = picture;
        ++playing.pictures_shown;
        log_unshown(output.pipeline->upload_picture(std::move(picture)));
        output.frame_due = true;
        frame.picture_changed = true;
    }
    frame.video_playing = step.playing;
    if (step.playing && playing.frame_times_ms.size() < kMaxCadenceSamples) playing.frame_times_ms.push_back(clock.last_frame_ms);
    return step.ended && !dvd_navigation_owns(m);  // a disc's stretch ends into its navigation
}

}  // namespace

MediaTime playback_position(const PlayingMedia& playing) {
    if (playing.transport) return playing.transport->position();
    if (playing.animation) return playing.animation->position(Clock::now());
    if (playing.audio) return playing.audio->clock_position();
    return playing.first_frame_time;
}

void take_player_requests(Playback& playback, const control::PlayerRequests& requests, const control::PlaybackValues& values) {
    playback.commanded = values;
    // Seeks and steps are taken by the playback phase of this frame.
    playback.media.asks.seek_delta += requests.seek_delta;
    playback.media.asks.frame_steps += requests.frame_steps;
    playback.chapters.step_request += requests.chapter_step;  // taken by the chapter phase
}

void describe_for_commands(const Playback& playback, control::PlayerFacts& facts) {
    const std::optional<PlayingMedia>& current = playback.media.current;
    facts.media_open = current.has_value();
    if (current && current->transport) {
        const Transport& transport = *current->transport;
        facts.position = transport.position();
        facts.duration = transport.facts().end.value_or(MediaTime::zero());
        facts.pause_applies = true;
    } else if (current && current->animation) {
        facts.position = playback_position(*current);
        facts.duration = std::get<load_file::OpenedAnimated>(current->media.source).duration;
        facts.pause_applies = true;
    } else if (current && current->audio && std::holds_alternative<load_file::OpenedAudioOnly>(current->media.source)) {
        const audio::player::AudioPlayer& player = *current->audio;
        facts.position = player.clock_position();
        facts.duration = MediaTime(player.duration().value_or(0));
        facts.pause_applies = true;
    }
}

bool advance_playback(Playback& playback, playlist::Playlist& playlist, presenter::VideoOutput& video,
                      presenter::FrameFacts& frame, const presenter::FrameClock& clock,
                      const control::SettingsInForce& settings, native::shell::SharedWindowState& state) {
    MediaState& m = playback.media;
    const PlaybackAsks asks = std::exchange(m.asks, {});
    // Taken every frame, so that the moment of one source's first picture never reaches another's.
    const auto first_presented = std::exchange(video.first_picture_presented, std::nullopt);
    state.render.has_video_frames = false;  // until a playing video says otherwise
    if (!m.current) return false;
    frame.start_screen_up = false;
    PlayingMedia& playing = *m.current;
    const control::PlaybackValues& values = playback.commanded;
    if (playing.audio) {
        playing.audio->set_volume(values.volume);
        playing.audio->set_muted(values.muted);
    }
    if (stretch_ended(playlist, playing)) return true;
    if (std::holds_alternative<load_file::OpenedAudioOnly>(playing.media.source) && playing.audio)
        return play_sound_only(playing, values, asks);
    if (!video.pipeline) return false;
    if (slideshow_due(playing, playback.editor, playlist, settings)) return true;
    if (playing.animation) {
        play_animation(playing, video, frame, state, values, asks);
        return false;
    }
    auto* opened = std::get_if<load_file::OpenedVideo>(&playing.media.source);
    if (!opened || !opened->source || !playing.transport) return false;
    if (first_presented) playing.transport->start_clock_at_first_picture(*first_presented);
    return play_video(m, playing, *opened, video, frame, clock, settings, state, values, asks);
}

void end_entry(PlayingMedia& playing) {
    const bool picture = !playing.transport && !playing.audio;
    NUVRA_LOG_INFO(kLogTarget, "{}: end of stream", playing.transport ? "video" : picture ? "picture" : "audio");
    log_cadence(playing);
    playing.end_followed = true;
}

void drop_media(Playback& playback, native::shell::SharedWindowState& state) {
    playback.media.recheck.retire();
    playback.media.current.reset();
    clear_now_playing(state);
}

void return_to_start_screen(Playback& playback, presenter::VideoOutput& video, presenter::FrameFacts& frame,
                            native::shell::SharedWindowState& state) {
    drop_media(playback, state);
    video = {};
    frame.redraw_owed = true;
}

}  // namespace nuvra::app::render_loop::playback
