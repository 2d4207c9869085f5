// The render loop's side of depth results: they come back some frames after the picture they were
// made for, so they wait in a short ring by their picture's timestamp, and each shown picture
// takes the newest one made for it or an earlier picture. A new depth generation empties the
// ring; a scene cut drops what was made before it. Render thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "app/render_loop/depth/worker.h"

namespace nuvra::app::render_loop::depth {

class DepthHandOff {
public:
    static constexpr std::size_t kCapacity = 8;

    // Queues a result of the current generation (the ring is emptied first when the generation
    // changed); a result of another generation, or made before the stale mark, is dropped.
    // False when it was dropped.
    bool push(DepthResult result, std::uint64_t current_generation);
    // Empties the ring when `generation` differs from the one last seen.
    void follow_generation(std::uint64_t generation);
    // Drops results made for pictures before `position` and marks it stale.
    void scene_cut(std::int64_t position);
    // The result the picture shown at `shown` should use, when it differs from the one in use:
    // the newest made for a picture at or before it, else the oldest queued.
    const DepthResult* swap(std::int64_t shown);
    std::size_t size() const { return ring_.size(); }

private:
    std::deque<DepthResult> ring_;  // oldest first
    std::optional<std::uint64_t> generation_;
    std::optional<std::int64_t> stale_mark_;
    std::optional<std::int64_t> depth_pts_;  // of the result in use
    std::uint64_t pushed_ = 0, in_use_serial_ = 0;
    std::deque<std::uint64_t> serials_;      // beside ring_, to tell equal timestamps apart
};

}  // namespace nuvra::app::render_loop::depth
