// Turns a decoded software AVFrame into a DecodedFrame whose planes are FramePool buffers:
// a plain copy for the layouts the renderer reads (8-bit planar 4:2:0/4:2:2/4:4:4, NV12, and the
// 10-bit planar forms), a swscale conversion for everything else or when a size cap applies.
#pragma once

#include <optional>

#include "ffmpeg_util/video_decoder.h"

namespace nuvra::ffmpeg_util::internal {

class FrameConverter {
public:
    FrameConverter() = default;
    FrameConverter(FrameConverter&&) noexcept = default;
    FrameConverter& operator=(FrameConverter&&) noexcept = default;

    // Fills the planes, size, layout and bit depth of `out`; timestamps and colour are the
    // caller's. Fails for a refused size or a failed conversion.
    AvResult<void> convert(const AVFrame& frame, const std::shared_ptr<FramePool>& pool,
                           std::optional<PictureSize> size_cap, DecodedFrame& out);

private:
    AvResult<void> scale(const AVFrame& frame, int target_format, PictureSize size,
                         const std::shared_ptr<FramePool>& pool, DecodedFrame& out);
    SwsContextPtr sws_;
};

// The size a picture is scaled to so that it fits `cap` with its aspect kept (even sides).
PictureSize fit_within(PictureSize size, PictureSize cap);

}  // namespace nuvra::ffmpeg_util::internal
