// Audio resampling with a reusable swresample context that is rebuilt when the input changes.
// Owned by one thread.
#pragma once

#include <cstdint>
#include <expected>

#include "ffmpeg_util/av_owners.h"

namespace nuvra::ffmpeg_util {

struct ResampleTarget {
    std::uint64_t channel_mask = 0x3;  // FFmpeg channel bits; front left and right
    int sample_format = 3;             // AVSampleFormat; 3 is packed 32-bit float (AV_SAMPLE_FMT_FLT)
    int sample_rate_hz = 48000;
};

// The caller's resampler and what it was built for.
struct ResamplerSlot {
    SwrContextPtr context;
    int input_format = -1;
    int input_rate_hz = 0;
    std::uint64_t input_mask = 0;
    int input_channels = 0;
    ResampleTarget target;
};

enum class ResampleErrorKind : std::uint8_t { Build, Run };
struct ResampleError {
    ResampleErrorKind kind;
    AvError error;
};

struct ResampledFrame {
    AvFramePtr frame;  // nb_samples may be 0 while the resampler fills its delay
    int code = 0;      // 0 reused, 1 created, 2 rebuilt for a changed input
};

// Converts a decoded frame to `target`, creating or rebuilding the slot's resampler as needed. A
// frame without a channel layout gets FFmpeg's default layout for its channel count.
std::expected<ResampledFrame, ResampleError> ensure_swr_context(ResamplerSlot& slot, const AVFrame& input,
                                                                int decoder_rate_hz, const ResampleTarget& target);

}  // namespace nuvra::ffmpeg_util
