#include "audio/player/player.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>

#include "audio/endpoint/pulse/pulse.h"
#include "audio/output/output.h"
#include "audio/passthrough/passthrough.h"
#include "audio/player/internal/state.h"
#include "core/ascii.h"
#include "input/language/language.h"
#include "logging/logging.h"

namespace nuvra::audio::player {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::player";
constexpr std::array<std::uint32_t, 11> kSpeedSteps = {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2500, 3000, 4000};

using internal::StopFlag;

std::int64_t ms(std::int64_t ticks) { return ticks_to_ms(ticks); }

FallbackReason reason_of(const output::AudioOutputError& error) {
    switch (error.kind) {
        case output::OutputErrorKind::UnsupportedFormat: return FallbackReason::Unsupported;
        case output::OutputErrorKind::ExclusiveNotAllowed: return FallbackReason::ExclusiveDenied;
        default: return FallbackReason::Error;
    }
}

PassthroughStatus fallback(BitstreamFormat format, FallbackReason reason) {
    return PassthroughStatus{PassthroughStatus::Kind::Fallback, {0, format}, reason};
}

const decoder::AudioTrackInfo* find_track(const std::vector<decoder::AudioTrackInfo>& tracks, std::int64_t key) {
    const auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.key == key; });
    return it == tracks.end() ? nullptr : &*it;
}

Result<NamedThread> start_decode_thread(std::move_only_function<void()> body) {
    auto thread = NamedThread::start("", std::move(body));
    if (!thread) return fail(ErrorKind::Other, "failed to spawn thread: " + thread.error().text());
    return thread;
}

// The content offset and the seek that applies it to an own-file player.
void apply_offset(output::AudioShared& shared, const AudioOpenOptions& options) {
    const std::int64_t offset = options.content_offset.count();
    shared.content_offset = offset;
    if (offset == 0) return;
    shared.pending_seek = options.video_start ? output::saturating_add(options.video_start->count(), offset) : offset;
}

void select_initial_track(decoder::AudioDecoder& decoder, const AudioOpenOptions& options) {
    std::optional<std::int64_t> wanted;
    if (options.track) {
        wanted = static_cast<std::int64_t>(*options.track);
    } else if (!options.preferred_language.empty() && options.preferred_language != "auto") {
        for (const auto& track : decoder.tracks()) {
            if (language_tags_match(track.language, options.preferred_language)) {
                wanted = track.key;
                break;
            }
        }
    }
    if (!wanted || *wanted == decoder.stream_index()) return;
    const decoder::AudioTrackInfo* row = find_track(decoder.tracks(), *wanted);
    const OutputLayout layout = decoder::pick_output_layout(row ? row->channels : 0, decoder.endpoint_channels());
    auto switched = decoder.select_track(*wanted, layout);
    if (switched) switched = decoder.seek(0);
    if (switched)
        NUVRA_LOG_INFO(kLogTarget, "audio: initial track {} selected before open", *wanted);
    else
        NUVRA_LOG_WARN(kLogTarget, "audio: initial track selection failed ({})", switched.error().text());
}

// Tries the bitstream player; none when it ends in the PCM branch with `status` set.
std::optional<Result<AudioPlayer::State*>> try_bitstream(AudioPlayer::State& state, decoder::AudioDecoder& decoder,
                                                        const AudioOpenOptions& options, PassthroughStatus& status) {
    if (!options.passthrough) {
        status = {PassthroughStatus::Kind::Off};
        return std::nullopt;
    }
    status = {PassthroughStatus::Kind::NotEligible};
    if (options.segment) return std::nullopt;  // a cue-sheet track or edition part never passes through
    const AVStream& stream = *decoder.input().format_context()->streams[decoder.stream_index()];
    const auto descriptor = passthrough::qualify_stream(*stream.codecpar);
    if (!descriptor) return std::nullopt;
    state.carrier = descriptor;
    if (auto probed = output::probe_passthrough_support(*descriptor); !probed) {
        NUVRA_LOG_WARN(kLogTarget, "audio: passthrough not engaged ({}); decoding to PCM", probed.error().text());
        status = fallback(descriptor->format, reason_of(probed.error()));
        return std::nullopt;
    }
    auto framer = passthrough::SpdifFramer::create(stream, decoder.sample_rate(), descriptor->format);
    Result<void> rewound = framer ? decoder.seek_to_start() : Result<void>();
    if (!framer || !rewound) {
        const std::string reason = !framer ? framer.error().message : "seek to start for bitstream mode: " + rewound.error().text();
        NUVRA_LOG_WARN(kLogTarget, "audio: bitstream framer setup failed ({}); falling back to PCM", reason);
        status = fallback(descriptor->format, FallbackReason::Error);
        return std::nullopt;
    }
    NUVRA_LOG_INFO(kLogTarget, "audio: bitstream mode enabled for stream {} ({})", decoder.stream_index(),
                   bitstream_display_name(descriptor->format));
    const auto track = static_cast<std::uint64_t>(decoder.stream_index());
    auto bundle = passthrough::open_passthrough_output(track, options.lead_in_frames, *descriptor);
    if (!bundle) {
        NUVRA_LOG_WARN(kLogTarget, "audio: passthrough pipeline failed ({}); falling back to PCM", bundle.error().text());
        status = fallback(descriptor->format, reason_of(bundle.error()));
        return std::nullopt;
    }
    apply_offset(*bundle->shared, options);
    NUVRA_LOG_INFO(kLogTarget, "audio player: passthrough {} - {} ch @ {} Hz carrier", bitstream_display_name(descriptor->format),
                   descriptor->carrier_channels, descriptor->carrier_rate_hz);
    state.shared = bundle->shared;
    state.stop_flag = bundle->stop_flag;
    state.decoder_stop = decoder.stop_flag();
    state.tracks = decoder.tracks();
    state.named_positions = decoder.named_positions();
    state.duration = decoder.duration();
    state.passthrough = {PassthroughStatus::Kind::Active, {static_cast<std::uint32_t>(decoder.sample_rate()), descriptor->format}};
    state.is_decoding_pcm = false;
    internal::BitstreamLoop loop{{bundle->shared, bundle->stop_flag, bundle->output.seek_reset_trigger()},
                                 std::move(decoder), std::move(*framer), std::move(bundle->ring), *descriptor};
    state.output.emplace(std::move(bundle->output));
    auto thread = start_decode_thread([loop = std::move(loop)]() mutable { internal::bitstream_reader(std::move(loop)); });
    if (!thread) return std::unexpected(thread.error());
    state.decode_thread = std::move(*thread);
    return &state;
}

Result<void> open_pcm(AudioPlayer::State& state, decoder::AudioDecoder decoder, const AudioOpenOptions& options) {
    if (options.segment) {
        decoder.set_segment(options.segment);
        if (options.segment->start >= 1) {
            if (auto sought = decoder.seek(options.segment->start); !sought)
                NUVRA_LOG_WARN(kLogTarget, "audio: seek to the start of the track failed ({}); decoding up to it", sought.error().text());
        }
    }
    state.tracks = decoder.tracks();
    state.named_positions = decoder.named_positions();
    state.duration = decoder.duration();
    const OutputLayout layout = decoder.layout();
    auto bundle = output::open_pcm_output(static_cast<std::uint64_t>(decoder.stream_index()), options.lead_in_frames, layout);
    if (!bundle) return std::unexpected(bundle.error().to_error());
    apply_offset(*bundle->shared, options);
    state.shared = bundle->shared;
    state.stop_flag = bundle->stop_flag;
    state.decoder_stop = decoder.stop_flag();
    state.is_decoding_pcm = true;
    state.pcm_layout = layout;
    internal::PcmLoop loop{{bundle->shared, bundle->stop_flag, bundle->output.seek_reset_trigger()},
                           std::move(decoder), std::move(bundle->ring), layout, std::nullopt};
    auto [tap, analysis_end] = make_spsc_ring<float>(analysis::live::kRingValues);
    auto delay = std::make_shared<std::atomic<std::uint64_t>>(analysis::live::kUnknownDelay);
    if (auto worker = analysis::live::AnalysisWorker::start(std::move(analysis_end), analysis::live::silent_audio_analysis(),
                                                            delay)) {
        state.analysis.emplace(std::move(*worker));
        loop.analysis.emplace(std::move(tap), std::move(delay), layout_channels(layout));
    } else {
        NUVRA_LOG_WARN(kLogTarget, "audio: analysis worker unavailable ({}); visualizer stays dark", worker.error().text());
    }
    state.output.emplace(std::move(bundle->output));
    auto thread = start_decode_thread([loop = std::move(loop)]() mutable { internal::audio_decode_loop(std::move(loop)); });
    if (!thread) return std::unexpected(thread.error());
    state.decode_thread = std::move(*thread);
    return {};
}

}  // namespace

std::string PassthroughStatus::text() const {
    switch (kind) {
        case Kind::Off: return "Off";
        case Kind::NotEligible: return "NotEligible";
        case Kind::Active:
            return "Active(" + std::string(bitstream_display_name(spec.format)) + " @ " + std::to_string(spec.content_rate_hz) + " Hz)";
        case Kind::Fallback: {
            constexpr const char* reasons[] = {"Unsupported", "ExclusiveDenied", "Error"};
            return "Fallback(" + std::string(bitstream_display_name(spec.format)) + ", " + reasons[static_cast<int>(reason) % 3] + ")";
        }
    }
    return "Off";
}

AudioPlayer::State::~State() {
    if (stop_flag) *stop_flag = true;
    if (decoder_stop) *decoder_stop = true;
    if (bridge) {
        NUVRA_LOG_DEBUG(kLogTarget, "audio player: stopping fed bridge");
        bridge->stop();
    }
    NUVRA_LOG_DEBUG(kLogTarget, "audio player: dropping audio output");
    output.reset();
    if (decode_thread.joinable()) {
        NUVRA_LOG_DEBUG(kLogTarget, "audio player: joining decode thread");
        decode_thread.join();
        NUVRA_LOG_DEBUG(kLogTarget, "audio player: decode thread joined");
    }
    if (analysis) analysis->join();
}

Result<AudioPlayer> AudioPlayer::open(const std::string& path, const AudioOpenOptions& options) {
    auto state = std::make_unique<State>();
    state->endpoint_channels = endpoint::pulse::probe_endpoint_channels();
    std::optional<std::int64_t> video_start;
    if (options.video_start) video_start = options.video_start->count();
    auto decoder = decoder::AudioDecoder::open(path, options.headers, video_start, state->endpoint_channels);
    if (!decoder) return std::unexpected(decoder.error());
    NUVRA_LOG_INFO(kLogTarget, "audio player: {} ch @ {} Hz ({} out)", layout_channels(decoder->layout()), decoder->sample_rate(),
                   layout_name(decoder->layout()));
    select_initial_track(*decoder, options);
    PassthroughStatus status;
    if (auto bitstream = try_bitstream(*state, *decoder, options, status)) {
        if (!*bitstream) return std::unexpected(bitstream->error());
        return AudioPlayer(std::move(state));
    }
    state->passthrough = status;
    if (auto opened = open_pcm(*state, std::move(*decoder), options); !opened) return std::unexpected(opened.error());
    return AudioPlayer(std::move(state));
}

Result<AudioPlayer> AudioPlayer::open_fed(std::shared_ptr<bridge::AudioBridge> bridge, const FedOpenParams& params) {
    auto state = std::make_unique<State>();
    state->endpoint_channels = endpoint::pulse::probe_endpoint_channels();
    const decoder::AudioTrackInfo* row = find_track(params.tracks, static_cast<std::int64_t>(params.stream_index));
    const int source_channels = bridge->announced_channels() != 0 ? bridge->announced_channels() : (row ? row->channels : 2);
    const OutputLayout layout = decoder::pick_output_layout(source_channels, state->endpoint_channels);
    std::optional<output::OutputBundle<std::uint8_t>> pass_bundle;
    if (std::holds_alternative<std::monostate>(params.passthrough)) {
        state->passthrough = {PassthroughStatus::Kind::Off};
    } else if (const auto* status = std::get_if<PassthroughStatus>(&params.passthrough)) {
        state->passthrough = *status;
    } else {
        const auto& wanted = std::get<FedPassthrough>(params.passthrough);
        state->carrier = wanted.descriptor;
        auto bundle = passthrough::open_passthrough_output(params.stream_index, params.lead_in_frames, wanted.descriptor);
        if (bundle) {
            NUVRA_LOG_INFO(kLogTarget, "audio player (fed): passthrough {} - {} ch @ {} Hz carrier",
                           bitstream_display_name(wanted.spec.format), wanted.descriptor.carrier_channels, wanted.descriptor.carrier_rate_hz);
            state->passthrough = {PassthroughStatus::Kind::Active, wanted.spec};
            pass_bundle.emplace(std::move(*bundle));
        } else {
            NUVRA_LOG_WARN(kLogTarget, "audio (fed): passthrough not engaged ({}); playing decoded audio", bundle.error().text());
            state->passthrough = fallback(wanted.spec.format, reason_of(bundle.error()));
        }
    }
    internal::FedLoop loop;
    loop.bridge = bridge;
    loop.layout = layout;
    if (pass_bundle) {
        loop.is_passthrough = true;
        loop.byte_ring = std::move(pass_bundle->ring);
        state->shared = pass_bundle->shared;
        state->stop_flag = pass_bundle->stop_flag;
        loop.common = {state->shared, state->stop_flag, pass_bundle->output.seek_reset_trigger()};
        state->output.emplace(std::move(pass_bundle->output));
    } else {
        NUVRA_LOG_INFO(kLogTarget, "audio player (fed): {} Hz {}ch f32 ({})", kOutputRateHz, layout_channels(layout), layout_name(layout));
        auto bundle = output::open_pcm_output(params.stream_index, params.lead_in_frames, layout);
        if (!bundle) return std::unexpected(bundle.error().to_error());
        loop.pcm_ring = std::move(bundle->ring);
        state->shared = bundle->shared;
        state->stop_flag = bundle->stop_flag;
        loop.common = {state->shared, state->stop_flag, bundle->output.seek_reset_trigger()};
        state->output.emplace(std::move(bundle->output));
        state->is_decoding_pcm = true;
        state->pcm_layout = layout;
    }
    state->shared->content_offset = params.content_offset.count();
    state->shared->idle_position = output::saturating_add(params.start.count(), params.content_offset.count());
    state->duration = params.duration;
    state->tracks = params.tracks;
    state->bridge = bridge;
    auto thread = start_decode_thread([loop = std::move(loop)]() mutable { internal::fed_audio_decode_loop(std::move(loop)); });
    if (!thread) return std::unexpected(thread.error());
    state->decode_thread = std::move(*thread);
    return AudioPlayer(std::move(state));
}

AudioPlayer::AudioPlayer(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioPlayer::AudioPlayer(AudioPlayer&&) noexcept = default;
AudioPlayer& AudioPlayer::operator=(AudioPlayer&&) noexcept = default;
AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::request_track_switch(std::uint64_t track, MediaTime position) {
    output::AudioShared& shared = *state_->shared;
    if (track == shared.current_track.load()) return;
    shared.put_track_request({track, output::saturating_add(position.count(), shared.content_offset.load())});
}

void AudioPlayer::seek(MediaTime target) {
    output::AudioShared& shared = *state_->shared;
    shared.silence_until = kNoTicks;
    const std::int64_t content = output::saturating_add(target.count(), shared.content_offset.load());
    shared.requested_seek = content;
    shared.pending_seek = content;
}

void AudioPlayer::fed_seek(MediaTime target) {
    if (!state_->bridge) {
        NUVRA_LOG_WARN(kLogTarget, "fed_seek called on a non-fed audio player - seek request ignored (caller mismatch)");
        return;
    }
    output::AudioShared& shared = *state_->shared;
    const std::int64_t content = output::saturating_add(target.count(), shared.content_offset.load());
    NUVRA_LOG_INFO(kLogTarget, "audio (fed): seek to {} ms requested (audio content from {} ms)", ms(target.count()), ms(content));
    shared.silence_until = kNoTicks;
    state_->bridge->open_seek_window();
    shared.anchor = content;
    shared.ended = false;
}

void AudioPlayer::set_paused(bool paused) { output::set_clock_paused(*state_->shared, paused); }
void AudioPlayer::set_volume(float volume) { state_->shared->volume = std::clamp(volume, 0.0f, 1.0f); }
void AudioPlayer::set_muted(bool muted) { state_->shared->muted = muted; }

void AudioPlayer::set_speed(std::uint32_t per_mille) {
    if (!state_->is_decoding_pcm) return;
    const std::uint32_t before = state_->shared->requested_speed.exchange(per_mille);
    if (before != per_mille && state_->bridge) state_->bridge->kick();
}

void AudioPlayer::set_content_offset(MediaTime offset) { state_->shared->content_offset = offset.count(); }

void AudioPlayer::set_lead_in_frames(std::uint64_t frames) {
    output::AudioShared& shared = *state_->shared;
    shared.lead_silence = frames * shared.rate / kOutputRateHz;  // counted at 48 kHz, played at the output's rate
}

std::optional<MediaTime> AudioPlayer::take_failed_seek() {
    const std::int64_t failed = state_->shared->failed_seek.exchange(kNoTicks);
    if (failed == kNoTicks) return std::nullopt;
    return MediaTime(output::saturating_add(failed, -state_->shared->content_offset.load()));
}

bool AudioPlayer::is_settled() const {
    const output::AudioShared& shared = *state_->shared;
    return shared.pending_seek.load() == kNoTicks && shared.anchor.load() == kNoTicks && !shared.track_request_pending.load() &&
           !shared.busy.load();
}

MediaTime AudioPlayer::clock_position() const { return MediaTime(output::audio_clock_position(*state_->shared)); }
bool AudioPlayer::is_anchored() const { return state_->shared->anchored.load(); }

MediaTime AudioPlayer::played_position() const {
    return MediaTime(output::saturating_add(output::played_content_position(*state_->shared), -state_->shared->content_offset.load()));
}

AudioStatus AudioPlayer::status() const {
    const output::AudioShared& shared = *state_->shared;
    AudioStatus status;
    if (state_->bridge) status.bridge = state_->bridge->status();
    status.passthrough = state_->passthrough;
    status.anchor_pts = shared.anchor_pts.load();
    status.frames_played = shared.frames_played.load();
    status.device_buffering = shared.device_buffering.load();
    status.silence_left = shared.silence_left.load();
    status.rate = shared.rate;
    status.speed_step = static_cast<std::uint16_t>(snap_speed(shared.anchor_speed.load()));
    status.is_seek_pending = shared.pending_seek.load() != kNoTicks;
    status.is_anchor_pending = shared.anchor.load() != kNoTicks;
    status.is_track_request_pending = shared.track_request_pending.load();
    status.is_busy = shared.busy.load();
    status.is_ended = shared.ended.load();
    const std::uint64_t output_word = shared.output_status.load();
    status.is_reinitialising = (output_word & 1) != 0;
    status.is_device_busy = (output_word & 3) == output::kStatusWaitingForDevice;
    status.output_switches = output_word / output::kStatusSwitchStep;
    status.is_passthrough_lost = shared.passthrough_lost.load();
    status.pcm_layout = state_->pcm_layout;
    return status;
}

const std::vector<decoder::AudioTrackInfo>& AudioPlayer::tracks() const { return state_->tracks; }
std::optional<std::int64_t> AudioPlayer::duration() const { return state_->duration; }
const std::optional<std::vector<decoder::NamedPosition>>& AudioPlayer::named_positions() const { return state_->named_positions; }
const PassthroughStatus& AudioPlayer::passthrough() const { return state_->passthrough; }
const std::optional<PassthroughDescriptor>& AudioPlayer::carrier() const { return state_->carrier; }
std::uint16_t AudioPlayer::bridge_channels() const { return state_->bridge ? state_->bridge->announced_channels() : 0; }
std::uint64_t AudioPlayer::current_track() const { return state_->shared->current_track.load(); }
std::uint16_t AudioPlayer::endpoint_channels() const { return state_->endpoint_channels; }
const output::AudioShared& AudioPlayer::shared() const { return *state_->shared; }
std::shared_ptr<const analysis::live::LiveAnalysisOutput> AudioPlayer::live_analysis() const {
    return state_->analysis ? state_->analysis->output() : nullptr;
}

Result<Receiver<Result<AudioPlayer>>> preopen_player_thread(std::string path, AudioOpenOptions options) {
    auto [sender, receiver] = make_channel<Result<AudioPlayer>>(1);
    auto thread = NamedThread::start("audio player", [path = std::move(path), options = std::move(options),
                                                      sender = std::move(sender)]() mutable {
        (void)sender.send(AudioPlayer::open(path, options));  // a refused player is torn down here
    });
    if (!thread) return std::unexpected(thread.error());
    thread->detach();
    return std::move(receiver);
}

std::uint32_t snap_speed(std::uint32_t per_mille) {
    std::uint32_t best = kSpeedSteps.front();
    for (const std::uint32_t step : kSpeedSteps) {
        const auto distance = [&](std::uint32_t s) { return s > per_mille ? s - per_mille : per_mille - s; };
        if (distance(step) < distance(best)) best = step;
    }
    return best;
}

bool language_tags_match(std::string_view track, std::string_view preferred) {
    const auto primary = [](std::string_view tag) { return ascii::to_lower(tag.substr(0, tag.find('-'))); };
    const std::string a = primary(track);
    const std::string b = primary(preferred);
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    const auto la = input::lookup_language(a);
    const auto lb = input::lookup_language(b);
    if (la && lb) return la->code == lb->code;
    // A language's own name stands for its code.
    if (la && ascii::to_lower(la->native_name) == b) return true;
    if (lb && ascii::to_lower(lb->native_name) == a) return true;
    return false;
}

std::string describe_bridge(const std::optional<bridge::BridgeStatus>& status) {
    if (!status) return "none";
    return fmt::format("queue={} ms ({} blocks) seeking={} eof={} gen={} dropped={} ms", ms(status->queued_duration.count()),
                       status->queue_length, status->is_seek_window_open, status->is_end_of_stream, status->generation,
                       ms(status->overflow_dropped_total.count()));
}

RefillWatch::Change RefillWatch::check(const AudioPlayer& player) {
    return observe(player.shared().fill_counters.load(), player.clock_position());
}

RefillWatch::Change RefillWatch::observe(std::uint64_t counters, MediaTime master) {
    const auto fills = static_cast<std::uint32_t>(counters >> 32);
    const auto short_fills = static_cast<std::uint32_t>(counters);
    if (fills < fills_ || short_fills < short_fills_) {
        fills_ = fills;
        short_fills_ = short_fills;
        is_throttled_ = false;
        return Change::None;
    }
    if (fills == fills_) return Change::None;
    const std::uint32_t new_short = short_fills - short_fills_;
    Change change = Change::None;
    if (new_short > 0 && !is_throttled_) {
        NUVRA_LOG_WARN(kLogTarget,
                       "audio output: fed-audio refill throttled ({} of {} refills came up short) - bridge underfeeding; master free-runs at {} ms",
                       new_short, fills - fills_, ms(master.count()));
        is_throttled_ = true;
        change = Change::Throttled;
    } else if (new_short == 0 && is_throttled_) {
        NUVRA_LOG_INFO(kLogTarget, "audio output: fed-audio refill healthy again at master {} ms", ms(master.count()));
        is_throttled_ = false;
        change = Change::Healthy;
    }
    fills_ = fills;
    short_fills_ = short_fills;
    return change;
}

bool endpoint_recheck_needs_rebuild(const AudioPlayer& player, bool passthrough_setting) {
    PassthroughStatus fresh{PassthroughStatus::Kind::Off};
    if (passthrough_setting) {
        fresh.kind = PassthroughStatus::Kind::NotEligible;
        if (const auto& carrier = player.carrier()) {
            auto probed = output::probe_passthrough_support(*carrier);
            fresh = probed ? PassthroughStatus{PassthroughStatus::Kind::Active, {carrier->content_rate_hz, carrier->format}}
                           : fallback(carrier->format, reason_of(probed.error()));
        }
    }
    const std::uint16_t announced = player.bridge_channels();
    const decoder::AudioTrackInfo* row = find_track(player.tracks(), static_cast<std::int64_t>(player.current_track()));
    const int channels = announced != 0 ? announced : (row ? row->channels : 2);
    const OutputLayout layout = decoder::pick_output_layout(channels, endpoint::pulse::probe_endpoint_channels());
    const bool rebuild = fresh.kind == PassthroughStatus::Kind::Active || layout != player.status().pcm_layout;
    NUVRA_LOG_INFO(kLogTarget, "audio: endpoint recheck after output device switch - {}, was {}; {}", fresh.text(),
                   player.passthrough().text(), rebuild ? "rebuilding the pipeline" : "pipeline still fits");
    return rebuild;
}

}  // namespace nuvra::audio::player
