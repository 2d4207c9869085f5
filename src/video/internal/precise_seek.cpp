#include "video/internal/precise_seek.h"

#include <algorithm>

namespace nuvra::video::internal {

void PreciseSeekFilter::start(MediaTime target) {
    target_ = target;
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
    if (frame.timestamp <= *target_ + kTolerance) {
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
        const MediaTime end = held_->timestamp + std::max(held_->duration, MediaTime(1));
        unreachable = end <= *target_;
        out.push_back(std::move(*held_));
    }
    cancel();
    return unreachable;
}

}  // namespace nuvra::video::internal
