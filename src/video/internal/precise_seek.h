// Picks the picture to show after a precise seek: the one whose display interval holds the
// target. Pictures before it are dropped; the first one delivered may start slightly before
// the target.
#pragma once

#include <deque>
#include <optional>

#include "core/media_time.h"
#include "ffmpeg_util/decoded_frame.h"

namespace nuvra::video::internal {

class PreciseSeekFilter {
public:
    void start(MediaTime target);
    void cancel();
    bool is_active() const { return target_.has_value(); }

    // Offers a decoded picture; appends what is to be delivered to `out`.
    void offer(ffmpeg_util::DecodedFrame frame, std::deque<ffmpeg_util::DecodedFrame>& out);
    // At the end of the stream: delivers the held picture. Returns true when the target lay
    // beyond the last picture (the seek could not be reached).
    bool finish(std::deque<ffmpeg_util::DecodedFrame>& out);

private:
    // Timestamps within this of the target count as at it (rounding of time-base conversions).
    static constexpr MediaTime kTolerance{5'000};
    std::optional<MediaTime> target_;
    std::optional<ffmpeg_util::DecodedFrame> held_;
};

}  // namespace nuvra::video::internal
