#include "video/splat/probe/probe.h"

#include <algorithm>
#include <vector>

namespace nuvra::video::splat::probe {

std::optional<float> probe_splat_depth(std::span<const Splat> splats, const SplatSpatialIndex& index, const SplatProbeJob& job) {
    const auto width = static_cast<std::uint32_t>(std::max(job.view_size[0], 0.0f));
    const auto height = static_cast<std::uint32_t>(std::max(job.view_size[1], 0.0f));
    const ProbeView view = probe_view_of(build_splat_view(job.camera, job.eye, width, height), width, height);
    const float radius = std::max(job.radius, 0.0f);
    std::vector<float> depths;
    for (const auto& offset : kProbeOffsets) {
        const std::array<float, 2> pixel{job.center[0] + offset[0] * radius, job.center[1] + offset[1] * radius};
        const RayHit hit = probe_rays_hit(pixel, job.eye, job.camera, width, height, splats, index, view);
        if (hit.is_hit) depths.push_back(hit.depth);
    }
    if (depths.empty()) return std::nullopt;
    std::sort(depths.begin(), depths.end());
    return depths[depths.size() / 2];
}

std::uint64_t SplatProbeSlot::post(const SplatProbeJob& job) {
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        serial = ++serial_;
    }
    wake_.notify_all();
    return serial;
}

ProbeResult SplatProbeSlot::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

void SplatProbeSlot::request_stop() {
    {
        std::lock_guard lock(mutex_);
        is_stopping_ = true;
    }
    wake_.notify_all();
}

std::optional<std::pair<SplatProbeJob, std::uint64_t>> SplatProbeSlot::wait_for_job() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return is_stopping_ || job_.has_value(); });
    if (is_stopping_) return std::nullopt;
    std::pair<SplatProbeJob, std::uint64_t> taken{*job_, serial_};
    job_.reset();
    return taken;
}

void SplatProbeSlot::store_result(const ProbeResult& result) {
    std::lock_guard lock(mutex_);
    result_ = result;
}

void splat_probe_main(std::shared_ptr<const SplatCloud> cloud, std::shared_ptr<const SplatSpatialIndex> index,
                      std::shared_ptr<SplatProbeSlot> slot) {
    while (auto next = slot->wait_for_job()) {
        const auto& [job, serial] = *next;
        const std::optional<float> depth = probe_splat_depth(cloud->splats, *index, job);
        slot->store_result({depth ? ProbeResult::Kind::Hit : ProbeResult::Kind::NoHit, depth.value_or(0.0f), serial});
    }
}

}  // namespace nuvra::video::splat::probe
