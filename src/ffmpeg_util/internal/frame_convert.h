// Turns a decoded software AVFrame into a DecodedFrame. The layouts the renderer reads (8-bit
// planar 4:2:0/4:2:2/4:4:4, NV12, and the 10-bit planar forms) are shared: the picture holds a
// reference on the frame's own buffers, which the decoder wrote straight into pool memory, so
// nothing is copied (a plain copy into pool buffers only where a frame's bytes cannot be shared).
// Everything else, and any picture under a size cap, is converted by swscale into pool buffers.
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
