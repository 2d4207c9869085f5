#include "video/splat/probe/probe.h"

namespace nuvra::video::splat::probe {

std::uint32_t SplatProbeSlot::post(const ProbeRequest& request) {
    std::uint32_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        pending_ = request;
        serial = ++serial_;
    }
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
    return serial;
}

ProbeAnswer SplatProbeSlot::answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
}

void SplatProbeSlot::request_stop() {
    {
        std::lock_guard lock(mutex_);
        is_stopping_ = true;
    }
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_all();
}

std::optional<std::pair<ProbeRequest, std::uint32_t>> SplatProbeSlot::wait_for_request() {
    while (true) {
        const std::uint32_t seen = wake_.load(std::memory_order_acquire);
        {
            std::lock_guard lock(mutex_);
            if (is_stopping_) return std::nullopt;
            if (pending_) {
                const ProbeRequest request = *pending_;
                pending_.reset();
                return std::pair(request, serial_);
            }
        }
        wake_.wait(seen, std::memory_order_acquire);  // returns once a post or stop bumped it
    }
}

void SplatProbeSlot::store_answer(const ProbeAnswer& answer) {
    std::lock_guard lock(mutex_);
    answer_ = answer;
}

void splat_probe_main(std::shared_ptr<const video::splat::SplatCloud> cloud,
                      std::shared_ptr<const video::splat::SplatSpatialIndex> index,
                      std::shared_ptr<SplatProbeSlot> slot) {
    while (auto next = slot->wait_for_request()) {
        const auto& [request, serial] = *next;
        float transmittance = 1.0f;
        const video::splat::RayHit hit = video::splat::spatial_ray_query(
            *index, cloud->splats, request.origin, request.direction, request.near, request.far, transmittance);
        slot->store_answer(
            {hit.is_hit ? ProbeAnswer::Kind::Hit : ProbeAnswer::Kind::Miss, hit.is_hit ? hit.depth : 0.0f, serial});
    }
}

}  // namespace nuvra::video::splat::probe
