#include "app/render_loop/depth/hand_off.h"

namespace nuvra::app::render_loop::depth {

void DepthHandOff::follow_generation(std::uint64_t generation) {
    if (generation_ == generation) return;
    generation_ = generation;
    ring_.clear();
    serials_.clear();
    stale_mark_.reset();
    depth_pts_.reset();
    in_use_serial_ = 0;
}

bool DepthHandOff::push(DepthResult result, std::uint64_t current_generation) {
    follow_generation(current_generation);
    if (result.generation != current_generation) return false;
    if (stale_mark_ && result.presentation_time < *stale_mark_) return false;
    if (ring_.size() == kCapacity) {
        ring_.pop_front();
        serials_.pop_front();
    }
    ring_.push_back(std::move(result));
    serials_.push_back(++pushed_);
    return true;
}

void DepthHandOff::scene_cut(std::int64_t position) {
    for (std::size_t i = 0; i < ring_.size();) {
        if (ring_[i].presentation_time < position) {
            ring_.erase(ring_.begin() + static_cast<std::ptrdiff_t>(i));
            serials_.erase(serials_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    stale_mark_ = position;
    depth_pts_.reset();
    in_use_serial_ = 0;
}

const DepthResult* DepthHandOff::swap(std::int64_t shown) {
    if (ring_.empty()) return nullptr;
    std::size_t pick = 0;
    bool found = false;
    for (std::size_t i = 0; i < ring_.size(); ++i)
        if (ring_[i].presentation_time <= shown && (!found || ring_[i].presentation_time >= ring_[pick].presentation_time)) {
            pick = i;
            found = true;
        }
    if (serials_[pick] == in_use_serial_) return nullptr;
    in_use_serial_ = serials_[pick];
    depth_pts_ = ring_[pick].presentation_time;
    return &ring_[pick];
}

}  // namespace nuvra::app::render_loop::depth
