// The decode-side threads of a player and the anchor hand-over they share with the output.
// Each loop runs on its player's one decode thread and owns everything it is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "audio/analysis/live/live.h"
#include "audio/bridge/audio_bridge.h"
#include "audio/decoder/decoder.h"
#include "audio/output/shared.h"
#include "audio/passthrough/passthrough.h"
#include "audio/tempo/tempo.h"
#include "core/spsc_ring.h"

namespace nuvra::audio::player::internal {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct Common {
    std::shared_ptr<output::AudioShared> shared;
    StopFlag stop;
    std::function<void()> seek_reset;  // asks the output to drop what the device queues
    bool is_stopped() const { return stop->load(); }
};

// Polls the anchor slot every 2 ms, at most 101 times; true when the output took it.
bool wait_for_anchor_taken(const Common& common);

void send_first_frame_anchor(const Common& common, std::int64_t pts, std::string_view label);
// Sends `owed` frames of silence with an anchor at `target`, for the gap up to `first_pts`.
void send_owed_silence(const Common& common, std::int64_t target, std::int64_t first_pts);

// Where the decode side stands in time: the rules that tell a hole (40 ms to 10 s of missing
// sound, played as silence) from small overlaps that are absorbed.
struct Continuity {
    std::int64_t expected = 0;
    std::int64_t overlap_sum = 0;
    bool is_continuous = false;

    // The hole before a block at `pts` (0 when none); then moves the expected time on.
    std::int64_t step(std::int64_t pts, std::int64_t duration, bool is_owed_check);
    void restart() { is_continuous = false, overlap_sum = 0; }
};

enum class PushOutcome : std::uint8_t { Done, Interrupted, Stopped };

// The live analysis's tap on an own-file player's sound: the stereo pairs (the first two channels
// of each frame) of everything handed to the output, and the delay from handing a frame over to
// hearing it. Decode thread only.
class AnalysisTap {
public:
    AnalysisTap(RingProducer<float> ring, analysis::live::DelayCell delay, std::uint16_t channels);
    // Taps `items` (interleaved frames of the output's channels) after they went into
    // `output_ring`; what does not fit in the analysis ring is dropped, never waited for.
    void write(std::span<const float> items, const RingProducer<float>& output_ring, const output::AudioShared& shared);

private:
    RingProducer<float> ring_;
    analysis::live::DelayCell delay_;
    std::uint16_t channels_ = 2;
    std::vector<float> stereo_;
};

struct PcmLoop {
    Common common;
    decoder::AudioDecoder decoder;
    RingProducer<float> ring;
    OutputLayout layout = OutputLayout::Stereo;
    std::optional<AnalysisTap> analysis;
};
void audio_decode_loop(PcmLoop loop);

struct BitstreamLoop {
    Common common;
    decoder::AudioDecoder decoder;
    passthrough::SpdifFramer framer;
    RingProducer<std::uint8_t> ring;
    PassthroughDescriptor descriptor;
};
void bitstream_reader(BitstreamLoop loop);

struct FedLoop {
    Common common;
    std::shared_ptr<bridge::AudioBridge> bridge;
    bool is_passthrough = false;
    RingProducer<float> pcm_ring;
    RingProducer<std::uint8_t> byte_ring;
    OutputLayout layout = OutputLayout::Stereo;
};
void fed_audio_decode_loop(FedLoop loop);

}  // namespace nuvra::audio::player::internal
