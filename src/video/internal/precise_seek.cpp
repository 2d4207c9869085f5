#include "video/internal/precise_seek.h"

namespace nuvra::video::internal {

void PreciseSeekFilter::start(std::int64_t target_100ns) {
    target_ = target_100ns;
    held_.reset();
}

void PreciseSeekFilter::cancel() {
    target_.reset();
    held_.reset();
}

void PreciseSeekFilter::offer(ffmpeg_util::DecodedFrame frame, std::deque<ffmpeg_util::DecodedFrame>& out) {
    if (!target_) {
        out.push_back(std::move(frame));
        return;
    }
    if (frame.timestamp_100ns <= *target_ + kToleranceTicks) {
        held_ = std::move(frame);  // the latest picture not after the target so far
        return;
    }
    if (held_) out.push_back(std::move(*held_));
    out.push_back(std::move(frame));
    cancel();
}

bool PreciseSeekFilter::finish(std::deque<ffmpeg_util::DecodedFrame>& out) {
    if (!target_) return false;
    bool unreachable = false;
    if (held_) {
        const std::int64_t end = held_->timestamp_100ns + std::max<std::int64_t>(held_->duration_100ns, 1);
        unreachable = end <= *target_;
        out.push_back(std::move(*held_));
    }
    cancel();
    return unreachable;
}

}  // namespace nuvra::video::internal
