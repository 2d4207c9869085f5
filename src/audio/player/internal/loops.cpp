#include "audio/player/internal/loops.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <thread>
#include <vector>

#include "audio/player/player.h"
#include "logging/logging.h"

namespace nuvra::audio::player::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::player";
constexpr int kAnchorPolls = 101;
constexpr auto kAnchorPoll = std::chrono::milliseconds(2);
constexpr auto kRingWait = std::chrono::milliseconds(5);
constexpr auto kEndedWait = std::chrono::milliseconds(10);

std::int64_t ms(std::int64_t ticks) { return ticks_to_ms(ticks); }

std::uint64_t ticks_to_frames(std::int64_t ticks, std::uint32_t rate, std::uint32_t speed) {
    if (ticks <= 0 || speed == 0) return 0;
    const __int128 frames = static_cast<__int128>(rate) * ticks * 1000 / (static_cast<__int128>(speed) * kTicksPerSecond);
    return frames > INT64_MAX ? INT64_MAX : static_cast<std::uint64_t>(frames);
}

// The loop's speed bookkeeping against what the render thread asks for.
bool wants_new_speed(const output::AudioShared& shared, const tempo::TempoFilter& tempo) {
    const std::uint32_t wanted = snap_speed(shared.requested_speed.load());
    if (wanted == tempo.speed()) return false;
    return !(tempo.has_failed() && wanted == tempo.failed_speed());
}

// Pushes `items` into the ring, waiting 5 ms while it is full; `interrupted` is asked before
// every try.
template <class T, class Interrupt>
PushOutcome push_with_back_pressure(const Common& common, RingProducer<T>& ring, std::span<const T> items,
                                    Interrupt&& interrupted) {
    for (;;) {
        if (common.is_stopped()) return PushOutcome::Stopped;
        if (interrupted()) return PushOutcome::Interrupted;
        items = items.subspan(ring.push(items));
        if (items.empty()) return PushOutcome::Done;
        std::this_thread::sleep_for(kRingWait);
    }
}

PushOutcome push_pcm(const Common& common, RingProducer<float>& ring, std::span<const float> items,
                     const tempo::TempoFilter& tempo, std::optional<AnalysisTap>* analysis = nullptr) {
    const output::AudioShared& shared = *common.shared;
    const PushOutcome outcome = push_with_back_pressure(common, ring, items, [&] {
        return shared.pending_seek.load() != kNoTicks || shared.track_request_pending.load() || wants_new_speed(shared, tempo);
    });
    if (outcome == PushOutcome::Done && analysis != nullptr && analysis->has_value()) {
        (*analysis)->write(items, ring, shared);
    }
    return outcome;
}

// Performs a pending seek and anchors it; (performed, target).
template <class Seek>
std::pair<bool, std::int64_t> send_seek_anchor(const Common& common, Seek&& seek) {
    output::AudioShared& shared = *common.shared;
    if (shared.pending_seek.load() == kNoTicks) return {false, 0};
    shared.busy = true;
    const std::int64_t target = shared.pending_seek.exchange(kNoTicks);
    if (target == kNoTicks) {
        shared.busy = false;
        return {false, 0};
    }
    if (auto sought = seek(target); !sought) {
        NUVRA_LOG_WARN(kLogTarget, "seek to {} ms failed: {}", ms(target), sought.error().text());
        shared.failed_seek = target;
        shared.busy = false;
        return {false, target};
    }
    shared.ended = false;
    shared.owed_silence = 0;
    shared.anchor.store(target, std::memory_order_release);
    if (wait_for_anchor_taken(common))
        NUVRA_LOG_INFO(kLogTarget, "audio decode: seek to {} ms anchored", ms(target));
    else
        NUVRA_LOG_WARN(kLogTarget, "audio decode: the output did not consume the seek anchor within 200 ms (output thread stalled or device lost?)");
    shared.busy = false;
    return {true, target};
}

// Applies a new speed while sound plays: re-filters the retained audio from the position now
// heard and anchors it there.
PushOutcome send_speed_anchor(const Common& common, tempo::TempoFilter& tempo, RingProducer<float>& ring,
                              std::uint32_t speed) {
    output::AudioShared& shared = *common.shared;
    const std::int64_t position = output::position_now_audible(shared);
    const tempo::SpeedChange change = tempo.change_speed(shared, speed, position, shared.ended.load());
    shared.owed_silence = ticks_to_frames(change.lead, shared.rate, change.speed);
    shared.anchor.store(position, std::memory_order_release);
    if (!wait_for_anchor_taken(common))
        NUVRA_LOG_WARN(kLogTarget, "audio decode: the output did not consume the speed-change anchor within 200 ms (output thread stalled or device lost?)");
    const bool has_failed = change.status.has_value();
    const std::vector<float> tail(change.tail.begin(), change.tail.end());
    return push_with_back_pressure(common, ring, std::span<const float>(tail), [&] {
        if (shared.pending_seek.load() != kNoTicks || shared.track_request_pending.load()) return true;
        const std::uint32_t wanted = snap_speed(shared.requested_speed.load());
        if (wanted == change.speed) return false;
        const bool is_excused = (has_failed && wanted == speed) ||
                                (!has_failed && tempo.has_failed() && wanted == tempo.failed_speed());
        return !is_excused;
    });
}

}  // namespace

bool wait_for_anchor_taken(const Common& common) {
    for (int i = 0; i < kAnchorPolls; ++i) {
        if (common.shared->anchor.load() == kNoTicks) return true;
        if (common.is_stopped()) return false;
        std::this_thread::sleep_for(kAnchorPoll);
    }
    return common.shared->anchor.load() == kNoTicks;
}

void send_first_frame_anchor(const Common& common, std::int64_t pts, std::string_view label) {
    common.shared->anchor.store(pts, std::memory_order_release);
    if (common.seek_reset) common.seek_reset();
    (void)wait_for_anchor_taken(common);
    NUVRA_LOG_INFO(kLogTarget, "audio: anchor seeded to {} PTS {} ms", label, ms(pts));
}

void send_owed_silence(const Common& common, std::int64_t target, std::int64_t first_pts) {
    output::AudioShared& shared = *common.shared;
    const __int128 diff = static_cast<__int128>(first_pts) - target;
    if (diff < 1 || diff > INT64_MAX) return;
    shared.owed_silence = ticks_to_frames(static_cast<std::int64_t>(diff), shared.rate, shared.tempo_speed.load());
    shared.anchor.store(target, std::memory_order_release);
    if (wait_for_anchor_taken(common))
        NUVRA_LOG_INFO(kLogTarget, "audio decode: from {} ms the sound resumes at {} ms; the gap plays as silence", ms(target),
                       ms(first_pts));
    else
        NUVRA_LOG_WARN(kLogTarget, "audio decode: the output did not consume the owed silence within 200 ms (output thread stalled or device lost?)");
}

std::int64_t Continuity::step(std::int64_t pts, std::int64_t duration, bool is_owed_check) {
    const __int128 gap = static_cast<__int128>(pts) - expected;
    std::int64_t hole = 0;
    if (is_continuous && !is_owed_check && gap >= 400'000 && gap <= 100'000'000) hole = static_cast<std::int64_t>(gap);
    if (!is_continuous) {
        expected = pts;
        overlap_sum = 0;
    } else {
        const __int128 overlap = -gap;
        const std::int64_t sum = overlap <= 200'000 ? 0 : output::saturating_add(overlap_sum, duration);
        if (overlap >= 1 && overlap <= 99'999'999 && sum <= 20'000'000) {
            overlap_sum = sum;
        } else {
            expected = pts;
            overlap_sum = 0;
        }
    }
    expected = output::saturating_add(expected, duration);
    is_continuous = true;
    return hole;
}

namespace {

struct DecodeTimer {
    std::chrono::steady_clock::time_point window_start = std::chrono::steady_clock::now();
    std::uint64_t busy_us = 0;

    template <class F>
    auto time(output::AudioShared& shared, F&& call) {
        const auto started = std::chrono::steady_clock::now();
        auto result = call();
        const auto now = std::chrono::steady_clock::now();
        const auto us = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - started).count());
        busy_us = busy_us > UINT64_MAX - us ? UINT64_MAX : busy_us + us;
        if (now - window_start >= std::chrono::seconds(1)) {
            shared.decode_busy_us = std::exchange(busy_us, 0);
            window_start = now;
        }
        return result;
    }
};

}  // namespace

AnalysisTap::AnalysisTap(RingProducer<float> ring, analysis::live::DelayCell delay, std::uint16_t channels)
    : ring_(std::move(ring)), delay_(std::move(delay)), channels_(std::max<std::uint16_t>(channels, 2)) {}

void AnalysisTap::write(std::span<const float> items, const RingProducer<float>& output_ring,
                        const output::AudioShared& shared) {
    const std::size_t frames = items.size() / channels_;
    stereo_.resize(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        stereo_[2 * i] = items[i * channels_];
        stereo_[2 * i + 1] = items[i * channels_ + 1];
    }
    ring_.push(stereo_);
    // The newest frame is heard once the output ring ahead of it and the device have played.
    if (shared.started.load()) {
        delay_->store(output_ring.size() / channels_ + shared.device_buffering.load(), std::memory_order_release);
    }
}

void audio_decode_loop(PcmLoop loop) {
    const Common& common = loop.common;
    output::AudioShared& shared = *common.shared;
    tempo::TempoFilter tempo(loop.layout);
    Continuity continuity;
    DecodeTimer timer;
    bool is_anchored_once = false;
    bool is_owed_check = false;
    std::int64_t owed_target = 0;
    std::vector<float> silence;
    const std::uint16_t channels = layout_channels(loop.layout);
    while (!common.is_stopped()) {
        if (auto request = shared.take_track_request()) {
            shared.busy = true;
            if (auto switched = loop.decoder.select_track(static_cast<std::int64_t>(request->track), loop.layout); !switched) {
                NUVRA_LOG_ERROR(kLogTarget, "track switch failed: {}", switched.error().text());
                shared.busy = false;
            } else {
                NUVRA_LOG_INFO(kLogTarget, "audio: track switch to {} ok; resume seek to {} ms queued", request->track,
                               ms(request->resume_ticks));
                shared.current_track = request->track;
                shared.pending_seek = request->resume_ticks;
            }
        }
        if (shared.pending_seek.load() != kNoTicks) {
            tempo.reset(shared);
            auto [performed, target] = send_seek_anchor(common, [&](std::int64_t t) { return loop.decoder.seek(t); });
            if (performed) {
                is_anchored_once = true;
                is_owed_check = true;
                owed_target = target;
                continuity.restart();
            }
        }
        if (wants_new_speed(shared, tempo)) {
            const std::uint32_t wanted = snap_speed(shared.requested_speed.load());
            if (!is_anchored_once) {
                tempo.set_speed_quietly(shared, wanted);
            } else if (send_speed_anchor(common, tempo, loop.ring, wanted) == PushOutcome::Stopped) {
                break;
            }
        }
        if (shared.ended.load()) {
            std::this_thread::sleep_for(kEndedWait);
            continue;
        }
        auto decoded = timer.time(shared, [&] { return loop.decoder.decode(); });
        if (!decoded) {
            NUVRA_LOG_ERROR(kLogTarget, "decode error: {}", decoded.error().text());
            shared.ended = true;
            continue;
        }
        if (!*decoded) {
            if (auto tail = tempo.drain(); !tail) {
                NUVRA_LOG_WARN(kLogTarget, "audio: the tempo filter's tail was lost at the end of the stream ({}); the sound plays at normal speed from here",
                               tail.error().text());
                tempo.remember_failure(tempo.speed());
            } else if (push_pcm(common, loop.ring, *tail, tempo, &loop.analysis) == PushOutcome::Stopped) {
                break;
            }
            shared.ended = true;
            continue;
        }
        decoder::AudioBlock& block = **decoded;
        if (!is_anchored_once) send_first_frame_anchor(common, block.pts, "first-frame");
        const std::int64_t hole = continuity.step(block.pts, block.duration(), is_owed_check);
        if (is_owed_check) send_owed_silence(common, owed_target, block.pts);
        tempo.drop_heard(output::position_now_audible(shared));
        if (hole > 0) {
            NUVRA_LOG_INFO(kLogTarget, "audio: the sound has a {} ms hole before {} ms; it plays as silence", ms(hole), ms(block.pts));
            silence.assign(static_cast<std::size_t>(static_cast<__int128>(hole) * kOutputRateHz / kTicksPerSecond) * channels, 0.0f);
            if (auto out = tempo.feed_block(block.pts - hole, silence); out) {
                if (push_pcm(common, loop.ring, *out, tempo, &loop.analysis) == PushOutcome::Stopped) break;
            }
        }
        if (auto out = tempo.feed_block(block.pts, block.samples); !out) {
            const std::uint32_t failed = snap_speed(shared.requested_speed.load());
            NUVRA_LOG_WARN(kLogTarget, "audio: playback speed {} failed mid-stream ({}); the sound plays at normal speed",
                           speed_text(failed), out.error().text());
            tempo.remember_failure(failed);
            if (send_speed_anchor(common, tempo, loop.ring, 1000) == PushOutcome::Stopped) break;
        } else if (push_pcm(common, loop.ring, *out, tempo, &loop.analysis) == PushOutcome::Stopped) {
            break;
        }
        is_owed_check = false;
        is_anchored_once = true;
    }
}

namespace {

// Bytes per carrier frame and the carrier rate by which a burst's length is measured.
std::pair<std::uint32_t, std::uint32_t> burst_measure(const PassthroughDescriptor& d) {
    switch (d.format) {
        case BitstreamFormat::Ac3:
        case BitstreamFormat::DtsCore: return {4, d.content_rate_hz};
        case BitstreamFormat::Eac3: return {4, 4 * d.content_rate_hz};
        case BitstreamFormat::DtsHdHra: return {4, 192'000};
        case BitstreamFormat::DtsHdMa: return {16, 192'000};
        case BitstreamFormat::TrueHd: return {16, d.content_rate_hz % 44'100 == 0 ? 176'400u : 192'000u};
    }
    return {4, d.content_rate_hz};
}

struct Burst {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;
    std::int64_t duration = 0;
};

// Reads packets until the framer gives a burst; none at the end of the stream.
std::optional<Burst> read_burst(BitstreamLoop& loop, std::int64_t& last_pts) {
    ffmpeg_util::AvPacketPtr packet = ffmpeg_util::make_packet();
    const AVStream& stream = *loop.decoder.input().format_context()->streams[loop.decoder.stream_index()];
    const std::int64_t start = stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
    for (;;) {
        auto read = loop.decoder.read_stream_packet(packet.get());
        if (!read || !*read) return std::nullopt;
        const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (ts != AV_NOPTS_VALUE) {
            const __int128 ticks = static_cast<__int128>(ts - start) * stream.time_base.num * kTicksPerSecond /
                                   std::max(stream.time_base.den, 1);
            last_pts = static_cast<std::int64_t>(std::clamp<__int128>(ticks, INT64_MIN, INT64_MAX));
        }
        auto bytes = loop.framer.write(*packet);
        av_packet_unref(packet.get());
        if (!bytes) {
            NUVRA_LOG_WARN(kLogTarget, "audio: bitstream framer rejected packet ({})", bytes.error().message);
            continue;
        }
        if (bytes->empty()) continue;
        const auto [frame_bytes, rate] = burst_measure(loop.descriptor);
        Burst burst{std::vector<std::uint8_t>(bytes->begin(), bytes->end()), last_pts, 0};
        if (rate != 0) burst.duration = static_cast<std::int64_t>(burst.bytes.size() * kTicksPerSecond / (std::uint64_t{frame_bytes} * rate));
        return burst;
    }
}

}  // namespace

void bitstream_reader(BitstreamLoop loop) {
    const Common& common = loop.common;
    output::AudioShared& shared = *common.shared;
    Continuity continuity;
    DecodeTimer timer;
    bool is_anchored_once = false;
    bool is_owed_check = false;
    std::int64_t owed_target = 0;
    std::int64_t last_pts = 0;
    while (!common.is_stopped()) {
        if (shared.track_request_pending.load() && shared.take_track_request())
            NUVRA_LOG_WARN(kLogTarget, "audio: track-switch request on a bitstream player ignored (player rebuild expected)");
        auto [performed, target] = send_seek_anchor(common, [&](std::int64_t t) -> Result<void> {
            if (auto sought = loop.decoder.seek(t); !sought) return sought;
            const AVStream& stream = *loop.decoder.input().format_context()->streams[loop.decoder.stream_index()];
            auto framer = passthrough::SpdifFramer::create(stream, loop.decoder.sample_rate(), loop.descriptor.format);
            if (!framer) return fail(ErrorKind::Io, "bitstream framer: " + framer.error().message);
            loop.framer = std::move(*framer);
            return {};
        });
        if (performed) {
            is_anchored_once = true;
            is_owed_check = true;
            owed_target = target;
            continuity.restart();
        }
        if (shared.ended.load()) {
            std::this_thread::sleep_for(kEndedWait);
            continue;
        }
        auto burst = timer.time(shared, [&] { return read_burst(loop, last_pts); });
        if (!burst) {
            shared.ended = true;
            continue;
        }
        if (!is_anchored_once) send_first_frame_anchor(common, burst->pts, "first bitstream burst");
        const std::int64_t hole = continuity.step(burst->pts, burst->duration, is_owed_check);
        if (is_owed_check) send_owed_silence(common, owed_target, burst->pts);
        if (hole > 0) {
            NUVRA_LOG_INFO(kLogTarget, "audio: the sound has a {} ms hole before {} ms; it plays as silence", ms(hole), ms(burst->pts));
            send_owed_silence(common, output::position_now_audible(shared), burst->pts);
        }
        const PushOutcome pushed = push_with_back_pressure(common, loop.ring, std::span<const std::uint8_t>(burst->bytes),
                                                           [&] { return shared.pending_seek.load() != kNoTicks; });
        if (pushed == PushOutcome::Stopped) break;
        is_owed_check = false;
        is_anchored_once = true;
    }
}

}  // namespace nuvra::audio::player::internal
