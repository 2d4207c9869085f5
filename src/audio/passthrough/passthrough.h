// Passthrough of compressed surround formats: which streams qualify and the IEC 61937 carrier
// each gets, the pause burst that stands for silence, the IEC 61937 framer over FFmpeg's "spdif"
// muxer, and the assembly of a passthrough output over a byte ring. A framer is used by one
// thread at a time (the thread that reads the compressed packets).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_formats.h"
#include "audio/output/output.h"
#include "ffmpeg_util/av_owners.h"

extern "C" {
struct AVCodecParameters;
struct AVStream;
}

namespace nuvra::audio::passthrough {

// The passthrough format of a codec, or none: AC-3, E-AC-3, TrueHD and DTS (by profile: 50
// DTS-HD High Resolution, 60-62 DTS-HD Master Audio, DTS Express never, any other the core).
std::optional<BitstreamFormat> passthrough_format(int codec_id, int profile);

// The carrier of a stream of `format` with the stream's rate and channel count (0 when not
// positive); none when the rate is not positive.
std::optional<PassthroughDescriptor> describe_carrier(BitstreamFormat format, int content_rate_hz, int content_channels);

// Both steps for a stream's codec parameters.
std::optional<PassthroughDescriptor> qualify_stream(const AVCodecParameters& parameters);

// One pause burst (Pa F872, Pb 4E1F, Pc 0003, Pd 0020, little-endian) padded with zeros to the
// format's repetition (3 frames, 4 for E-AC-3 and TrueHD) of `carrier_channels` 16-bit words.
std::vector<std::uint8_t> pause_pattern(BitstreamFormat format, std::uint16_t carrier_channels);

// A passthrough output over a one-second byte ring; `lead_in_frames` count at 48,000 Hz and are
// rescaled to the carrier rate.
output::OutputResult<output::OutputBundle<std::uint8_t>> open_passthrough_output(
    std::uint64_t current_track, std::uint64_t lead_in_frames, const PassthroughDescriptor& descriptor);

// Packs compressed packets into IEC 61937 bursts.
class SpdifFramer {
public:
    // Fails with the step's context ("avformat_write_header spdif: ...").
    static ffmpeg_util::AvResult<SpdifFramer> create(const AVStream& stream, int fallback_rate_hz, BitstreamFormat format);
    SpdifFramer(SpdifFramer&&) noexcept;
    SpdifFramer& operator=(SpdifFramer&&) noexcept;
    ~SpdifFramer();  // writes the trailer

    // Frames one packet; the bytes the muxer produced for it (possibly none) stay valid until the
    // next call. Error context "av_write_frame spdif".
    ffmpeg_util::AvResult<std::span<const std::uint8_t>> write(const AVPacket& packet);

private:
    struct State;
    explicit SpdifFramer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nuvra::audio::passthrough
