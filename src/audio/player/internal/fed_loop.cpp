#include <chrono>
#include <thread>
#include <vector>

#include "audio/player/internal/loops.h"
#include "audio/player/player.h"
#include "logging/logging.h"

namespace nuvra::audio::player::internal {
namespace {

constexpr const char* kLogTarget = "nuvra::audio::player";
constexpr auto kRingWait = std::chrono::milliseconds(5);
constexpr std::size_t kChunkFrames = 2048;

std::int64_t ms(std::int64_t ticks) { return ticks_to_ms(ticks); }
std::int64_t ticks(MediaTime time) { return time.count(); }

using bridge::BridgeEvent;

struct FedState {
    FedLoop& loop;
    tempo::TempoFilter tempo;
    Continuity continuity;
    std::optional<std::uint64_t> last_generation;
    std::uint64_t window_generation = 0;
    bool is_anchored_once = false;
    bool window_needs_anchor = true;
    bool is_trim_logged = false;
    bool is_shape_logged = false;

    output::AudioShared& shared() { return *loop.common.shared; }
    bool wants_new_speed() {
        const std::uint32_t wanted = snap_speed(shared().requested_speed.load());
        return wanted != tempo.speed() && !(tempo.has_failed() && wanted == tempo.failed_speed());
    }
};

// Clears `ended` and, when the window is still current, hands the output an anchor.
bool anchor_if_current_generation(output::AudioShared& shared, bridge::AudioBridge& bridge, std::uint64_t generation,
                                  std::int64_t anchor, std::uint64_t silence) {
    shared.ended = false;
    return bridge.run_if_generation(generation, [&] {
        shared.owed_silence = silence;
        shared.anchor.store(anchor, std::memory_order_release);
    });
}

// Pushes into the ring in chunks, each under the bridge lock and only while the window is current.
template <class T, class Interrupt>
PushOutcome push_guarded(FedState& fed, RingProducer<T>& ring, std::span<const T> items, std::size_t chunk,
                         Interrupt&& interrupted) {
    const Common& common = fed.loop.common;
    while (!items.empty()) {
        if (common.is_stopped()) return PushOutcome::Stopped;
        if (interrupted()) return PushOutcome::Interrupted;
        std::size_t pushed = 0;
        const std::span<const T> piece = items.first(std::min(chunk, items.size()));
        if (!fed.loop.bridge->run_if_generation(fed.window_generation, [&] { pushed = ring.push(piece); }))
            return PushOutcome::Interrupted;
        items = items.subspan(pushed);
        if (pushed < piece.size()) std::this_thread::sleep_for(kRingWait);
    }
    return PushOutcome::Done;
}

PushOutcome push_pcm(FedState& fed, std::span<const float> samples) {
    const std::size_t chunk = kChunkFrames * layout_channels(fed.loop.layout);
    return push_guarded(fed, fed.loop.pcm_ring, samples, chunk, [&] { return fed.wants_new_speed(); });
}

PushOutcome send_fed_speed_anchor(FedState& fed, std::uint32_t speed) {
    output::AudioShared& shared = fed.shared();
    const bool was_ended = shared.ended.load();
    const std::int64_t position = output::position_now_audible(shared);
    const tempo::SpeedChange change = fed.tempo.change_speed(shared, speed, position, was_ended);
    const std::uint64_t owed = change.lead <= 0 ? 0
                                                : static_cast<std::uint64_t>(static_cast<__int128>(shared.rate) * change.lead * 1000 /
                                                                             (static_cast<__int128>(change.speed) * kTicksPerSecond));
    if (!anchor_if_current_generation(shared, *fed.loop.bridge, fed.window_generation, position, owed)) return PushOutcome::Interrupted;
    if (!wait_for_anchor_taken(fed.loop.common))
        NUVRA_LOG_WARN(kLogTarget, "audio decode (fed): the output did not consume the speed-change anchor within 200 ms (output thread stalled or device lost?)");
    const std::vector<float> tail(change.tail.begin(), change.tail.end());
    const PushOutcome outcome = push_pcm(fed, tail);
    if (was_ended) shared.ended = true;
    return outcome;
}

// Decides the anchor of a window from the position now heard; none when the entry is dropped
// so that the sound leads by the configured offset.
std::optional<std::pair<std::int64_t, std::uint64_t>> window_anchor(FedState& fed, std::int64_t pts) {
    output::AudioShared& shared = fed.shared();
    const std::int64_t v = output::position_now_audible(shared);
    const std::int64_t offset = shared.content_offset.load();
    if (v == kNoTicks) return std::pair(pts, std::uint64_t{0});
    if (pts > v) {
        const __int128 frames = static_cast<__int128>(shared.rate) * (static_cast<__int128>(pts) - v) * 1000 /
                                (static_cast<__int128>(fed.tempo.speed()) * kTicksPerSecond);
        return std::pair(v, static_cast<std::uint64_t>(std::min<__int128>(frames, INT64_MAX)));
    }
    if (pts == v) return std::pair(v, std::uint64_t{0});
    const __int128 heard = static_cast<__int128>(v) - offset;
    if (offset <= 0 || heard < INT64_MIN || pts < heard) return std::pair(pts, std::uint64_t{0});
    if (!std::exchange(fed.is_trim_logged, true))
        NUVRA_LOG_INFO(kLogTarget, "audio decode (fed): skipping audio from {} ms so the sound for {} ms leads by the configured {} ms",
                       ms(pts), ms(static_cast<std::int64_t>(heard)), ms(offset));
    return std::nullopt;
}

// Anchors the window at this entry; false when the entry is dropped and the window still waits.
bool anchor_window(FedState& fed, const BridgeEvent& event, std::int64_t pts) {
    auto anchor = window_anchor(fed, pts);
    if (!anchor) return false;
    output::AudioShared& shared = fed.shared();
    if (!anchor_if_current_generation(shared, *fed.loop.bridge, event.generation, anchor->first, anchor->second)) {
        NUVRA_LOG_INFO(kLogTarget, "audio decode (fed): window for gen {} superseded by a newer seek, discarded", event.generation);
        return false;
    }
    fed.window_generation = event.generation;
    NUVRA_LOG_INFO(kLogTarget, "audio decode (fed): {} anchor at {} ms, audio starts at {} ms (gen {})",
                   fed.is_anchored_once ? "post-seek" : "initial", ms(anchor->first), ms(pts), event.generation);
    if (!fed.is_anchored_once && fed.loop.common.seek_reset) fed.loop.common.seek_reset();
    if (!wait_for_anchor_taken(fed.loop.common))
        NUVRA_LOG_WARN(kLogTarget, "audio decode (fed): the output did not consume the anchor within 200 ms (output thread stalled or device lost?)");
    fed.is_anchored_once = true;
    return true;
}

void log_shape_drop(FedState& fed) {
    if (!std::exchange(fed.is_shape_logged, true))
        NUVRA_LOG_INFO(kLogTarget, "audio decode (fed): dropping blocks of the other shape or width until the mode change lands");
}

// Plays one PCM entry; false when the loop must end.
bool deliver_pcm(FedState& fed, const bridge::PcmBlock& block, std::int64_t hole) {
    output::AudioShared& shared = fed.shared();
    const std::int64_t pts = ticks(block.pts);
    fed.tempo.drop_heard(output::position_now_audible(shared));
    if (hole > 0) {
        std::vector<float> silence(static_cast<std::size_t>(static_cast<__int128>(hole) * kOutputRateHz / kTicksPerSecond) *
                                       layout_channels(fed.loop.layout),
                                   0.0f);
        if (auto out = fed.tempo.feed_block(pts - hole, silence); out && push_pcm(fed, *out) == PushOutcome::Stopped) return false;
    }
    auto out = fed.tempo.feed_block(pts, block.samples);
    if (!out) {
        const std::uint32_t failed = snap_speed(shared.requested_speed.load());
        NUVRA_LOG_WARN(kLogTarget, "audio decode (fed): playback speed {} failed mid-stream ({}); the sound plays at normal speed",
                       speed_text(failed), out.error().text());
        fed.tempo.remember_failure(failed);
        return send_fed_speed_anchor(fed, 1000) != PushOutcome::Stopped;
    }
    return push_pcm(fed, *out) != PushOutcome::Stopped;
}

bool handle_end_of_stream(FedState& fed) {
    NUVRA_LOG_INFO(kLogTarget, "audio decode (fed): bridge reported EOF");
    if (!fed.loop.is_passthrough && fed.is_anchored_once) {
        if (auto tail = fed.tempo.drain(); !tail) {
            NUVRA_LOG_WARN(kLogTarget, "audio decode (fed): the tempo filter's tail was lost at the end of the stream ({}); the sound plays at normal speed from here",
                           tail.error().text());
            fed.tempo.remember_failure(fed.tempo.speed());
        } else if (push_pcm(fed, *tail) == PushOutcome::Stopped) {
            return false;
        }
    }
    fed.shared().ended = true;
    return true;
}

// One popped entry; false when the loop must end.
bool handle_entry(FedState& fed, BridgeEvent& event) {
    const bridge::BridgeEntry& entry = *event.entry;
    const std::int64_t pts = ticks(bridge::payload_pts(entry.payload));
    const std::int64_t duration = ticks(bridge::payload_duration(entry.payload));
    std::int64_t hole = 0;
    if (entry.after_gap || fed.last_generation != event.generation) {
        fed.tempo.reset(fed.shared());
        fed.window_needs_anchor = true;
        fed.is_trim_logged = false;
        fed.continuity.restart();
        fed.continuity.step(pts, duration, false);
    } else if (fed.continuity.is_continuous && !fed.window_needs_anchor) {
        hole = fed.continuity.step(pts, duration, false);
        if (hole > 0)
            NUVRA_LOG_INFO(kLogTarget, "audio decode (fed): the sound has a {} ms hole before {} ms; it plays as silence", ms(hole), ms(pts));
    } else {
        fed.continuity.step(pts, duration, false);
    }
    fed.last_generation = event.generation;
    const bool is_burst = std::holds_alternative<bridge::BitstreamBurst>(entry.payload);
    if (fed.window_needs_anchor || (fed.loop.is_passthrough && hole > 0)) {
        if (!anchor_window(fed, event, pts)) return true;  // dropped; the window still needs its anchor
        fed.window_needs_anchor = false;
        hole = 0;
    }
    if (fed.loop.is_passthrough) {
        if (!is_burst) {
            log_shape_drop(fed);
            return true;
        }
        const auto& bytes = std::get<bridge::BitstreamBurst>(entry.payload).bytes;
        return push_guarded(fed, fed.loop.byte_ring, std::span<const std::uint8_t>(bytes), bytes.size(), [] { return false; }) !=
               PushOutcome::Stopped;
    }
    const auto* pcm = std::get_if<bridge::PcmBlock>(&entry.payload);
    if (pcm == nullptr || pcm->channels != layout_channels(fed.loop.layout)) {
        log_shape_drop(fed);
        return true;
    }
    return deliver_pcm(fed, *pcm, hole);
}

}  // namespace

void fed_audio_decode_loop(FedLoop loop) {
    FedState fed{loop, tempo::TempoFilter(loop.layout), {}, {}};
    const Common& common = loop.common;
    while (!common.is_stopped()) {
        if (!loop.is_passthrough && fed.wants_new_speed()) {
            const std::uint32_t wanted = snap_speed(fed.shared().requested_speed.load());
            if (!fed.is_anchored_once || fed.window_needs_anchor) {
                fed.tempo.set_speed_quietly(fed.shared(), wanted);
            } else if (send_fed_speed_anchor(fed, wanted) == PushOutcome::Stopped) {
                break;
            }
        }
        BridgeEvent event = loop.bridge->pop_wait();
        if (event.kind == BridgeEvent::Kind::Stopped) {
            NUVRA_LOG_INFO(kLogTarget, "audio decode (fed): bridge stopped, exiting");
            break;
        }
        if (event.kind == BridgeEvent::Kind::EndOfStream) {
            if (!handle_end_of_stream(fed)) break;
            continue;
        }
        if (event.kind != BridgeEvent::Kind::Entry) continue;
        if (!handle_entry(fed, event)) break;
        if (!fed.window_needs_anchor) fed.shared().ended = false;
    }
    loop.bridge->stop();
}

}  // namespace nuvra::audio::player::internal
