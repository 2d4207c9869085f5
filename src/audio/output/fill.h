// The readers that the output thread calls for every device buffer: they take pending anchors,
// put lead-in and owed silence first, copy what the ring holds, apply volume and mute, count the
// frames played and publish the playback clock. Output thread only; no allocation, no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "audio/output/shared.h"
#include "core/spsc_ring.h"

namespace nuvra::audio::output {

// Frames of lead-in silence and of owed silence to put at the start of `frames`.
std::pair<std::uint64_t, std::uint64_t> take_silence(AudioShared& shared, std::uint64_t frames);

// Counts `frames` as played; a full buffer also publishes the running clock once the device has
// played past its own buffering.
void credit_frames(AudioShared& shared, std::uint64_t frames, bool full);

class PcmReader {
public:
    PcmReader(std::shared_ptr<AudioShared> shared, RingConsumer<float> ring, std::uint16_t channels);
    // `buffer` holds zeros and a whole number of frames; it leaves lead silence, owed silence,
    // queued audio and zeros where the ring ran short.
    void fill(std::span<float> buffer);
    std::uint16_t channels() const { return channels_; }

private:
    bool take_anchor();
    std::shared_ptr<AudioShared> shared_;
    RingConsumer<float> ring_;
    std::uint16_t channels_;
};

class ByteReader {
public:
    ByteReader(std::shared_ptr<AudioShared> shared, RingConsumer<std::uint8_t> ring, std::uint32_t bytes_per_frame);
    // `buffer` holds pause bursts, which stand for silence.
    void fill(std::span<std::uint8_t> buffer);

private:
    bool take_anchor();
    std::shared_ptr<AudioShared> shared_;
    RingConsumer<std::uint8_t> ring_;
    std::uint32_t bytes_per_frame_;
    std::uint32_t partial_bytes_ = 0;  // bytes consumed beyond the last whole frame
};

}  // namespace nuvra::audio::output
